// Changes the test page, with what the shim gives a content script.
var target = document.getElementById('target');
if (target) {
    target.textContent = chrome.i18n.getMessage('greeting', 'page');
    target.setAttribute('data-id', chrome.runtime.id);
    target.setAttribute('data-url', chrome.runtime.getURL('/popup.html'));
    target.setAttribute('data-version', chrome.runtime.getManifest().version);
    target.setAttribute('data-early', String(typeof earlyMark));
}
