// An SVG chart drawn into the page: sanitised, its styles kept within the page's policy, and
// laid out for the width it is drawn at (svg_chart_fit.ts), again whenever that changes.
import DOMPurify from 'dompurify';
import { useLayoutEffect, useRef } from 'react';
import { fit_chart_text } from './svg_chart_fit';

const KEPT_STYLE = 'data-chart-style';

/** The markup without scripts, event handlers, script urls or style sheets; each element's style
 *  attribute is carried as `data-chart-style`, for the caller to set through the CSSOM. The
 *  page's policy refuses style attributes in markup (a console error for each one parsed into
 *  the page), while the same declarations set through the CSSOM are allowed. */
export function sanitize_svg(markup: string): DocumentFragment {
  // Done to the text, before any parser of this page sees it (the sanitiser's own parse is
  // held to the page's policy too): style sheets go (the chart's hover and intro effects), and
  // style attributes, "style=" after a blank inside a tag, are renamed.
  let renamed = markup.replace(/<style\b[^>]*>[\s\S]*?<\/style\s*>|<style\b[^>]*\/>/gi, '');
  for (let before = ''; before !== renamed;) {
    before = renamed;
    renamed = renamed.replace(/(<[^<>]*?\s)style(\s*=)/gi, `$1${KEPT_STYLE}$2`);
  }
  return DOMPurify.sanitize(renamed, {
    USE_PROFILES: { svg: true, svgFilters: true },
    ADD_ATTR: [KEPT_STYLE],
    FORBID_TAGS: ['style'],
    RETURN_DOM_FRAGMENT: true,
  }) as DocumentFragment;
}

/** Moves each carried style declaration into the element's CSSOM style. */
export function apply_kept_styles(root: ParentNode) {
  for (const el of root.querySelectorAll<HTMLElement | SVGElement>(`[${KEPT_STYLE}]`)) {
    const css = el.getAttribute(KEPT_STYLE) ?? '';
    el.removeAttribute(KEPT_STYLE);
    el.style.cssText = css;
  }
}

export function SvgChart({ markup, className = '' }: { markup: string; className?: string }) {
  const host = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const box = host.current!;
    // Each width lays out the chart as stored, not the one laid out for the width before.
    const draw = () => {
      const fragment = sanitize_svg(markup);
      apply_kept_styles(fragment);
      box.replaceChildren(fragment);
      const svg = box.querySelector(':scope > svg');
      if (svg instanceof SVGSVGElement) fit_chart_text(svg);
    };
    draw();
    if (typeof ResizeObserver === 'undefined') return;
    let frame = 0;
    let last_width = box.clientWidth;
    const observer = new ResizeObserver(() => {
      if (box.clientWidth === last_width) return;
      last_width = box.clientWidth;
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(draw);
    });
    observer.observe(box);
    return () => {
      observer.disconnect();
      cancelAnimationFrame(frame);
    };
  }, [markup]);
  return <div ref={host} className={`chart-svg w-full p-2 [&>svg]:h-auto [&>svg]:w-full ${className}`} />;
}
