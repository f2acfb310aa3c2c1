// The part of the chrome.* API that an extension's content scripts and pages
// get on this engine. Called with the extension's data; defines nothing twice.
(function (data) {
    'use strict';
    var chrome = globalThis.chrome || {};
    if (chrome.runtime && chrome.runtime.id === data.id) return;
    var base = 'vesk-extension://' + data.id + '/';

    function substitute(text, args) {
        return text.replace(/\$([1-9])/g, function (whole, digit) {
            var value = args[Number(digit) - 1];
            return value === undefined ? '' : String(value);
        });
    }

    function getMessage(name, args) {
        if (typeof name !== 'string') return '';
        var key = name.toLowerCase();
        if (key === '@@extension_id') return data.id;
        if (key === '@@ui_locale') return data.uiLocale;
        if (key === '@@bidi_dir') return 'ltr';
        if (key === '@@bidi_reversed_dir') return 'rtl';
        if (key === '@@bidi_start_edge') return 'left';
        if (key === '@@bidi_end_edge') return 'right';
        var entry = Object.prototype.hasOwnProperty.call(data.messages, key) ? data.messages[key] : null;
        if (!entry) return '';
        if (args === undefined || args === null) args = [];
        else if (!Array.isArray(args)) args = [args];
        args = args.slice(0, 9);
        var holders = entry.placeholders || {};
        var text = entry.message.replace(/\$([A-Za-z0-9_@]+)\$/g, function (whole, holder) {
            var found = holders[holder.toLowerCase()];
            return found ? substitute(found.content, args) : whole;
        });
        return substitute(text, args).replace(/\$\$/g, '$');
    }

    var runtime = chrome.runtime || {};
    runtime.id = data.id;
    runtime.lastError = undefined;
    runtime.getURL = function (path) {
        return base + String(path).replace(/^\/+/, '');
    };
    runtime.getManifest = function () {
        return JSON.parse(JSON.stringify(data.manifest));
    };
    chrome.runtime = runtime;
    chrome.i18n = {
        getMessage: getMessage,
        getUILanguage: function () {
            return data.uiLocale.replace('_', '-');
        },
    };

    // Extension pages only: the storage lives in the browser, reached
    // through the extension's own address.
    if (data.storage) {
        var call = function (op, arg, callback) {
            var promise = new Promise(function (resolve, reject) {
                var request = new XMLHttpRequest();
                request.open('GET', base + '_vesk/storage?op=' + op + '&arg=' +
                                        encodeURIComponent(JSON.stringify(arg === undefined ? null : arg)));
                request.onload = function () {
                    var reply = null;
                    try {
                        reply = JSON.parse(request.responseText);
                    } catch (e) {}
                    if (reply && !reply.error) resolve(reply.items);
                    else reject(new Error(reply ? reply.error : 'storage is not available'));
                };
                request.onerror = function () {
                    reject(new Error('storage is not available'));
                };
                request.send();
            });
            if (typeof callback !== 'function') return promise;
            promise.then(
                function (items) {
                    callback(items);
                },
                function (error) {
                    runtime.lastError = {message: error.message};
                    try {
                        callback();
                    } finally {
                        runtime.lastError = undefined;
                    }
                });
        };
        var area = {
            get: function (keys, callback) {
                if (typeof keys === 'function') return call('get', null, keys);
                return call('get', keys, callback);
            },
            set: function (items, callback) {
                return call('set', items, callback);
            },
            remove: function (keys, callback) {
                return call('remove', keys, callback);
            },
            clear: function (callback) {
                return call('clear', null, callback);
            },
        };
        chrome.storage = {local: area};
    }
    globalThis.chrome = chrome;
})
