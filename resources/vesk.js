// Shared by the built-in pages. Each page hands over its own text table;
// the window then calls window.veskApplyLang(code) after every load and
// language change.
(function () {
  'use strict';
  var own = Object.prototype.hasOwnProperty;

  function ready() {
    document.documentElement.classList.add('lang-ready');
  }

  window.veskPage = function (texts, onLanguage) {
    window.veskApplyLang = function (code) {
      var lang = own.call(texts, code) ? String(code) : 'en';
      var table = texts[lang];
      document.documentElement.lang = lang;
      document.querySelectorAll('[data-i18n]').forEach(function (el) {
        var key = el.getAttribute('data-i18n');
        if (!own.call(table, key)) return;
        if (el.tagName === 'INPUT') el.placeholder = table[key];
        else el.textContent = table[key];
      });
      if (own.call(table, 'page.title')) document.title = table['page.title'];
      if (onLanguage) onLanguage(lang);
      ready();
    };
    // Opened outside the window (or the call is late): show the page anyway.
    setTimeout(ready, 350);
  };
})();
