// Runs at document start in the extension's world, in every frame; content.js
// (main frame only) sees its variable later.
var earlyMark = document.documentElement ? 'root' : 'none';
window.pageCannotSeeThis = true;
document.addEventListener('DOMContentLoaded', function () {
    document.documentElement.setAttribute('data-early', earlyMark);
});
