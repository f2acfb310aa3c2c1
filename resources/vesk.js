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

  // Endless motion (the mascot's float, its speech bubble) runs only while
  // someone can see it: the page is shown, the window is active and there was
  // input lately. Without a GPU every frame of it is painted in software.
  var kIdleMs = 20000;
  var windowActive = true;
  var idle = false;
  var lastInput = Date.now();
  var idleTimer = 0;
  var watchers = [];

  function moving() {
    return !document.hidden && windowActive && !idle;
  }
  function update() {
    var on = moving();
    document.documentElement.classList.toggle('still', !on);
    watchers.forEach(function (fn) { fn(on); });
  }
  // One timer per idle period, not one per input event.
  function checkIdle() {
    idleTimer = 0;
    var left = lastInput + kIdleMs - Date.now();
    if (left > 0) {
      idleTimer = setTimeout(checkIdle, left);
      return;
    }
    idle = true;
    update();
  }
  function present() {
    lastInput = Date.now();
    if (!idleTimer) idleTimer = setTimeout(checkIdle, kIdleMs);
    if (idle) {
      idle = false;
      update();
    }
  }
  ['pointermove', 'pointerdown', 'keydown', 'wheel', 'touchstart'].forEach(function (type) {
    window.addEventListener(type, present, { capture: true, passive: true });
  });
  document.addEventListener('visibilitychange', function () {
    if (!document.hidden) present();
    update();
  });

  // The window calls this when it is activated, deactivated or minimised.
  window.veskSetActive = function (active) {
    windowActive = !!active;
    if (windowActive) present();
    update();
  };
  // fn(on) now and whenever motion starts or stops.
  window.veskWhenMoving = function (fn) {
    watchers.push(fn);
    fn(moving());
  };
  present();
  update();
})();
