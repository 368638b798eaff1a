// One block of a reply: an SVG chart (sanitised), an HTML chart in an isolated frame, a chart
// file read through the API, or web search results.
import { useLayoutEffect, useRef } from 'react';
import DOMPurify from 'dompurify';
import { Icon } from '@/components/icon';
import { useOpQuery } from '@/state/queries';
import type { MessageBlock } from '../logic/reply_blocks';
import { SearchBlock } from './search_block';
import { Spinner } from '@/components/spinner';

/** The markup without scripts, event handlers or script urls. */
export function sanitize_svg(markup: string): DocumentFragment {
  return DOMPurify.sanitize(markup, { USE_PROFILES: { svg: true, svgFilters: true }, RETURN_DOM_FRAGMENT: true }) as DocumentFragment;
}

function SvgChart({ markup }: { markup: string }) {
  const host = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const fragment = sanitize_svg(markup);
    // The page's CSP refuses style attributes in markup; the same declarations set through the
    // CSSOM are allowed.
    const styled = [...fragment.querySelectorAll<HTMLElement | SVGElement>('[style]')].map((el) => {
      const css = el.getAttribute('style') ?? '';
      el.removeAttribute('style');
      return [el, css] as const;
    });
    host.current!.replaceChildren(fragment);
    for (const [el, css] of styled) el.style.cssText = css;
  }, [markup]);
  return <div ref={host} className="chart-svg w-full p-2 [&>svg]:h-auto [&>svg]:w-full" />;
}

/** The chart document with this launch's nonce on its scripts and styles: the frame inherits the
 *  page's policy, which lets them run only so marked. The frame's sandbox keeps them in an origin
 *  of their own. */
export function with_frame_nonce(document: string, nonce: string): string {
  const parsed = new DOMParser().parseFromString(document, 'text/html');
  for (const el of parsed.querySelectorAll('script, style')) el.setAttribute('nonce', nonce);
  return '<!DOCTYPE html>\n' + parsed.documentElement.outerHTML;
}

function HtmlChart({ document }: { document: string }) {
  const nonce = useOpQuery('get_chart_frame_nonce', undefined, { staleTime: Infinity, meta: { quiet: true } });
  if (!nonce.data) return <div className="h-[500px]" />;
  return (
    <iframe
      className="chart-frame block w-full border-0"
      style={{ height: 500 }}
      title="Visualization"
      loading="lazy"
      sandbox="allow-scripts"
      srcDoc={with_frame_nonce(document, nonce.data.nonce)}
    />
  );
}

function AssetChart({ path }: { path: string }) {
  const asset = useOpQuery('read_chart_asset', { path }, { enabled: path !== '', staleTime: Infinity, meta: { quiet: true } });
  if (path === '' || asset.isError)
    return <div className="flex h-[200px] items-center justify-center text-sm text-red-600">Failed to load chart asset.</div>;
  if (!asset.data)
    return (
      <div className="flex h-[200px] items-center justify-center gap-2 text-sm text-slate-500">
        <Spinner className="text-blue-500" />
        Preparing visualization...
      </div>
    );
  return <HtmlChart document={asset.data.document} />;
}

export function ChartBlock({ block, hide_evidence }: { block: MessageBlock; hide_evidence: boolean }) {
  if (block.kind === 'SearchResults') return <SearchBlock content={block.content} hide_evidence={hide_evidence} />;
  return (
    <div className="chart-block flex flex-col gap-1" data-kind={block.kind}>
      <div className="overflow-hidden rounded-2xl border border-slate-200 bg-white shadow-sm">
        {block.kind === 'ChartSvg' ? (
          <SvgChart markup={block.content} />
        ) : block.kind === 'ChartHtml' ? (
          <HtmlChart document={block.content} />
        ) : (
          <AssetChart path={block.content} />
        )}
      </div>
      <div className="flex items-center justify-between px-1">
        <div className="flex items-center gap-1 text-slate-400">
          <Icon name="query_stats" size={14} />
          <span className="text-[10px] font-bold uppercase tracking-widest">Dynamic Insight</span>
        </div>
        <span className="text-[10px] text-slate-300">Rendering via Kelvarin Engine</span>
      </div>
    </div>
  );
}
