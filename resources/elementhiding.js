// Element hiding of the request filter, in a world of its own at document start.
// The program puts before this: veskHideCss (the page's own rules as style sheet
// text) and veskHideGeneric (whether generic rules apply), then qwebchannel.js.
(function () {
    'use strict';
    if (window.veskHideSheet) return;
    var sheet = new CSSStyleSheet();
    window.veskHideSheet = sheet;

    // One rule a line; a selector the engine does not know costs only its own rule.
    function add(text) {
        var rules = text.split('\n');
        for (var i = 0; i < rules.length; ++i) {
            if (!rules[i]) continue;
            try {
                sheet.insertRule(rules[i], sheet.cssRules.length);
            } catch (e) {
            }
        }
    }
    add(veskHideCss);
    document.adoptedStyleSheets = document.adoptedStyleSheets.concat([sheet]);
    if (!veskHideGeneric) return;

    // Class and id names the page shows, sent in batches for the generic rules they key.
    var seen = new Set();
    var pending = [];
    var timer = 0;
    var bridge = null;
    function note(el) {
        if (el.id && !seen.has('#' + el.id)) {
            seen.add('#' + el.id);
            pending.push('#' + el.id);
        }
        var list = el.classList;
        if (!list) return;
        for (var i = 0; i < list.length; ++i) {
            var name = '.' + list[i];
            if (!seen.has(name)) {
                seen.add(name);
                pending.push(name);
            }
        }
    }
    function scan(root) {
        if (root.nodeType !== 1) return;
        note(root);
        var all = root.querySelectorAll('[id],[class]');
        for (var i = 0; i < all.length; ++i)
            note(all[i]);
    }
    function flush() {
        timer = 0;
        if (!bridge || !pending.length) return;
        var names = pending;
        pending = [];
        bridge.styleFor(names, function (css) {
            if (css) add(css);
        });
    }
    function later() {
        if (!timer && pending.length && bridge) timer = setTimeout(flush, 50);
    }
    // Once the document is parsed and the page has had its turn: one pass over it, then
    // only what changes, in batches. Idle time keeps the pass and the channel's set-up
    // out of the page's own loading.
    function start() {
        if (document.documentElement) scan(document.documentElement);
        new MutationObserver(function (records) {
            for (var i = 0; i < records.length; ++i) {
                var r = records[i];
                if (r.type === 'attributes') {
                    note(r.target);
                } else {
                    for (var j = 0; j < r.addedNodes.length; ++j)
                        scan(r.addedNodes[j]);
                }
            }
            later();
        }).observe(document, {childList: true, subtree: true, attributes: true, attributeFilter: ['class', 'id']});
        if (typeof qt === 'undefined' || !qt.webChannelTransport) return;
        new QWebChannel(qt.webChannelTransport, function (channel) {
            bridge = channel.objects.veskHide;
            // The first batch goes out even empty: it brings the rules that name no class or id.
            if (!pending.length) pending.push('#');
            flush();
        });
    }
    function soon() {
        if (typeof requestIdleCallback === 'function')
            requestIdleCallback(start, {timeout: 250});
        else
            setTimeout(start, 0);
    }
    if (document.readyState === 'loading')
        document.addEventListener('DOMContentLoaded', soon);
    else
        soon();
})();
