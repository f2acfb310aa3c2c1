// Answers requests with uBlock Origin's static network filtering engine, loaded
// with the rules of Vesk's rule file written back in filter-list syntax, so that
// the tests compare Vesk's matcher with an engine that shares no code with it.
//   node crosscheck.mjs <filter-ubol.txt> <requests.tsv> <answers.tsv>
// requests.tsv: "url<TAB>initiator host<TAB>type" a line; answers.tsv: for each,
// "0|1|2<TAB>the filter that decided" (0 no match, 1 blocked, 2 excepted).
// Exit status: 0 done, 2 usage, 3 the engine is not installed.
import fs from 'node:fs';

const TYPES = {
    main_frame: 'document', sub_frame: 'subdocument', stylesheet: 'stylesheet', script: 'script', image: 'image',
    font: 'font', object: 'object', xmlhttprequest: 'xmlhttprequest', ping: 'ping', media: 'media',
    websocket: 'websocket', other: 'other',
};

// One rule-file line as a filter, or null when the filter syntax cannot say it.
export function toFilter(line) {
    const tokens = line.split(' ');
    let key = tokens[0];
    const allow = key.startsWith('@@');
    if (allow) key = key.slice(2);
    const pattern = /[|*^/]/.test(key) ? key : `||${key}^`;
    const options = [];
    const domains = [];
    for (const token of tokens.slice(1)) {
        const eq = token.indexOf('=');
        const name = eq < 0 ? token : token.slice(0, eq);
        const value = eq < 0 ? '' : token.slice(eq + 1);
        if (name === 'types') {
            const names = value.split(',').filter(t => TYPES[t]).map(t => TYPES[t]);
            if (names.length === 0) return null;
            options.push(...names);
        } else if (name === 'not-types') {
            const listed = value.split(',');
            if (!listed.includes('main_frame')) return null;
            options.push(...listed.filter(t => t !== 'main_frame' && TYPES[t]).map(t => '~' + TYPES[t]));
        } else if (name === 'sites') {
            domains.push(...value.split('|'));
        } else if (name === 'not-sites') {
            domains.push(...value.split('|').map(d => '~' + d));
        } else if (name === 'third-party') {
            options.push('3p');
        } else if (name === 'first-party') {
            options.push('1p');
        } else if (name === 'priority') {
            if (value === '30') options.push('important');
            else if (value !== '10') return null;
        } else if (name === 'match-case') {
            options.push('match-case');
        } else {
            return null;
        }
    }
    if (domains.length) options.push('domain=' + domains.join('|'));
    return (allow ? '@@' : '') + pattern + (options.length ? '$' + options.join(',') : '');
}

async function main() {
    const [rulesPath, requestsPath, answersPath] = process.argv.slice(2);
    if (!answersPath) process.exit(2);
    let engine;
    try {
        ({ StaticNetFilteringEngine: engine } = await import('@gorhill/ubo-core'));
    } catch {
        process.exit(3);
    }
    const filters = [];
    for (const line of fs.readFileSync(rulesPath, 'latin1').split('\n')) {
        const text = line.trim();
        if (!text || text.startsWith('#')) continue;
        const filter = toFilter(text);
        if (filter) filters.push(filter);
    }
    const snfe = await engine.create();
    await snfe.useLists([{ name: 'vesk', raw: filters.join('\n') }]);
    const out = [];
    for (const line of fs.readFileSync(requestsPath, 'utf8').split('\n')) {
        if (!line) continue;
        const [url, initiator, type] = line.split('\t');
        const originURL = initiator ? `https://${initiator}/` : (type === 'main_frame' ? url : '');
        const answer = snfe.matchRequest({ originURL, url, type });
        let filter = '';
        if (answer !== 0) {
            const log = snfe.toLogData();
            filter = log && log.raw ? log.raw : '';
        }
        out.push(`${answer}\t${filter}`);
    }
    fs.writeFileSync(answersPath, out.join('\n') + '\n');
}

if (process.argv[1] && process.argv[1].endsWith('crosscheck.mjs')) main();
