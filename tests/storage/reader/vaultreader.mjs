// Reads and writes vault files from the format alone, with Node's crypto and
// hash-wasm's Argon2id, so that the tests check the program against code that
// shares nothing with it.
//   node vaultreader.mjs open <vault.bin> <password>      prints the logins as JSON
//   node vaultreader.mjs make-v1 <out> <password> <json>   writes a legacy VESK1 vault
// Exit status: 0 done, 1 does not open, 2 usage, 3 Argon2id not installed.
import crypto from 'node:crypto';
import fs from 'node:fs';

function openBox(key, box, aad) {
    const d = crypto.createDecipheriv('aes-256-gcm', key, box.subarray(0, 12));
    d.setAAD(aad);
    d.setAuthTag(box.subarray(12, 28));
    return Buffer.concat([d.update(box.subarray(28)), d.final()]);
}

function sealBox(key, plain, aad) {
    const nonce = crypto.randomBytes(12);
    const c = crypto.createCipheriv('aes-256-gcm', key, nonce);
    c.setAAD(aad);
    const ct = Buffer.concat([c.update(plain), c.final()]);
    return Buffer.concat([nonce, c.getAuthTag(), ct]);
}

async function keyEncryptionKey(kdf, memory, iterations, lanes, password, salt) {
    if (kdf === 2) return crypto.pbkdf2Sync(password, salt, iterations, 32, 'sha256');
    if (kdf !== 1) throw new Error('unknown kdf');
    let argon2id;
    try {
        ({ argon2id } = await import('hash-wasm'));
    } catch {
        process.exit(3);
    }
    const out = await argon2id({
        password, salt, parallelism: lanes, iterations, memorySize: memory, hashLength: 32, outputType: 'binary',
    });
    return Buffer.from(out);
}

async function openVault(path, password) {
    const file = fs.readFileSync(path);
    const pw = Buffer.from(password, 'utf8');
    if (file.subarray(0, 5).toString('latin1') === 'VESK1') {
        const key = crypto.pbkdf2Sync(pw, file.subarray(5, 21), 200000, 32, 'sha256');
        return openBox(key, file.subarray(21), Buffer.alloc(0));
    }
    if (file.subarray(0, 5).toString('latin1') !== 'VESK2' || file[5] !== 2 || file.length < 123)
        throw new Error('not a vault');
    const kdf = file[6];
    const memory = file.readUInt32BE(7), iterations = file.readUInt32BE(11), lanes = file.readUInt32BE(15);
    const kek = await keyEncryptionKey(kdf, memory, iterations, lanes, pw, file.subarray(19, 35));
    const master = openBox(kek, file.subarray(35, 95), file.subarray(0, 35));
    const dataKey = Buffer.from(crypto.hkdfSync('sha256', master, Buffer.alloc(0), Buffer.from('vesk/vault'), 32));
    return openBox(dataKey, file.subarray(95), file.subarray(0, 95));
}

const [cmd, path, password, json] = process.argv.slice(2);
if (cmd === 'open' && path && password !== undefined) {
    try {
        process.stdout.write((await openVault(path, password)).toString('utf8'));
    } catch {
        process.exit(1);
    }
} else if (cmd === 'make-v1' && path && password !== undefined && json !== undefined) {
    const salt = crypto.randomBytes(16);
    const key = crypto.pbkdf2Sync(Buffer.from(password, 'utf8'), salt, 200000, 32, 'sha256');
    const box = sealBox(key, Buffer.from(json, 'utf8'), Buffer.alloc(0));
    fs.writeFileSync(path, Buffer.concat([Buffer.from('VESK1', 'latin1'), salt, box]), { mode: 0o600 });
} else {
    process.stderr.write('usage: vaultreader.mjs open <vault> <password> | make-v1 <out> <password> <json>\n');
    process.exit(2);
}
