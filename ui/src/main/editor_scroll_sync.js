document.addEventListener(
  'scroll',
  function (event) {
    var el = event.target;
    if (!el || !el.classList || !el.classList.contains('code-editor-textarea')) return;
    var pre = el.nextElementSibling;
    if (pre && pre.tagName === 'PRE') {
      pre.scrollTop = el.scrollTop;
      pre.scrollLeft = el.scrollLeft;
    }
  },
  true,
);
