// The ten head elements of the window, in their order; every address is the program's own.
import editorScrollSync from './editor_scroll_sync.js?raw';

export const PRISM_BASE = '/ajax/libs/prism/1.30.0';

export type HeadElement =
  { kind: 'link'; rel: string; href: string } | { kind: 'script'; src: string } | { kind: 'inline-script'; text: string };

export const HEAD_ELEMENTS: readonly HeadElement[] = [
  { kind: 'link', rel: 'icon', href: '/assets/kelvarin.png' },
  { kind: 'link', rel: 'stylesheet', href: '/assets/main.css' },
  { kind: 'link', rel: 'stylesheet', href: '/assets/tailwind.css' },
  { kind: 'link', rel: 'stylesheet', href: `${PRISM_BASE}/themes/prism-tomorrow.min.css` },
  { kind: 'script', src: `${PRISM_BASE}/prism.min.js` },
  { kind: 'script', src: `${PRISM_BASE}/components/prism-python.min.js` },
  { kind: 'script', src: `${PRISM_BASE}/components/prism-c.min.js` },
  { kind: 'script', src: `${PRISM_BASE}/components/prism-markdown.min.js` },
  { kind: 'inline-script', text: editorScrollSync },
  { kind: 'link', rel: 'stylesheet', href: '/assets/material-icons/material-icons.css' },
];

/** Puts the head elements into the document once, before any page content. */
export function install_head_elements(doc: Document = document): void {
  if (doc.head.querySelector('[data-kelvarin-head]')) return;
  HEAD_ELEMENTS.forEach((element, index) => {
    let node: HTMLElement;
    if (element.kind === 'link') {
      const link = doc.createElement('link');
      link.rel = element.rel;
      link.href = element.href;
      node = link;
    } else {
      const script = doc.createElement('script');
      // Inserted scripts run in insertion order only when not async: the grammars need the core.
      script.async = false;
      if (element.kind === 'script') script.src = element.src;
      else script.textContent = element.text;
      node = script;
    }
    node.setAttribute('data-kelvarin-head', String(index + 1));
    doc.head.appendChild(node);
  });
}
