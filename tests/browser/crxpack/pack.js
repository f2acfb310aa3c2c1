// node pack.js <extension folder> <out.crx>: a CRX3 package signed with a
// fresh RSA key, as the crx packer makes it.
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const ChromeExtension = require('crx');

async function main() {
    const [folder, out] = process.argv.slice(2);
    const { privateKey } = crypto.generateKeyPairSync('rsa', { modulusLength: 2048 });
    const crx = new ChromeExtension({ privateKey: privateKey.export({ type: 'pkcs1', format: 'pem' }) });
    await crx.load(path.resolve(folder));
    const data = await crx.pack();
    fs.writeFileSync(out, data);
}

main().catch((error) => {
    console.error(error);
    process.exit(1);
});
