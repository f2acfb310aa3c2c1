// Runs at document start in the extension's world; content.js sees it later.
var earlyMark = document.documentElement ? 'root' : 'none';
window.pageCannotSeeThis = true;
