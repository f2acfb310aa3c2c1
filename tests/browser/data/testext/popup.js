// Counts its openings in chrome.storage.local and greets in the user's language.
document.getElementById('hello').textContent = chrome.i18n.getMessage('greeting', ['popup']);
chrome.storage.local.get({opened: 0}, function (items) {
    var opened = items.opened + 1;
    chrome.storage.local.set({opened: opened}).then(function () {
        document.getElementById('count').textContent = String(opened);
        document.title = 'done';
    });
});
