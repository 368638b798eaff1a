// The code editor's one scroll sync: the highlight layer (the pre after the editing surface) takes
// every scroll of the surface, a user's or the editor's own after new text. A script of the head,
// so it is in place before any editor is drawn.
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
