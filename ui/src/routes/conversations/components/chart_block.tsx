// One block of a reply: an SVG chart (sanitised), an HTML chart or a chart file in an isolated
// frame loaded from the chart route, or web search results.
import { Caption } from '@/components/caption';
import { useState } from 'react';
import { Icon } from '@/components/icon';
import type { MessageBlock } from '../logic/reply_blocks';
import { SearchBlock } from './search_block';
import { Card } from '@/components/card';
import { Spinner } from '@/components/spinner';
import { SvgChart } from '@/components/svg_chart';

/** An HTML chart, inline or a file, as its own document from the server: an origin of its own
 *  (the frame's sandbox, and the document's own policy), its own nonce, nothing of the page's. */
function FramedChart({ src, file }: { src: string; file: boolean }) {
  const [loaded, set_loaded] = useState(false);
  return (
    <div className="relative">
      {file && !loaded && (
        <div className="absolute inset-x-0 top-0 flex h-[200px] items-center justify-center gap-2 bg-white text-sm text-slate-500">
          <Spinner className="text-blue-500" />
          Preparing visualization...
        </div>
      )}
      <iframe
        className="chart-frame block w-full border-0"
        style={{ height: 500 }}
        title="Visualization"
        loading="lazy"
        sandbox="allow-scripts"
        src={src}
        onLoad={() => set_loaded(true)}
      />
    </div>
  );
}

function FailedAsset() {
  return <div className="flex h-[200px] items-center justify-center text-sm text-red-600">Failed to load chart asset.</div>;
}

/** `frame_src` is the chart route of an HTML or file chart. */
export function ChartBlock({
  block,
  hide_evidence,
  frame_src,
}: {
  block: MessageBlock;
  hide_evidence: boolean;
  frame_src?: string;
}) {
  if (block.kind === 'SearchResults') return <SearchBlock content={block.content} hide_evidence={hide_evidence} />;
  return (
    <div className="chart-block flex flex-col gap-1" data-kind={block.kind}>
      <Card className="overflow-hidden">
        {block.kind === 'ChartSvg' ? (
          <SvgChart markup={block.content} />
        ) : block.kind === 'ChartAsset' && block.content === '' ? (
          <FailedAsset />
        ) : (
          <FramedChart src={frame_src ?? 'about:blank'} file={block.kind === 'ChartAsset'} />
        )}
      </Card>
      <div className="flex items-center justify-between px-1">
        <div className="flex items-center gap-1 text-slate-400">
          <Icon name="query_stats" size={14} />
          <Caption as="span" look="label" tone="inherit">
            Dynamic Insight
          </Caption>
        </div>
        <span className="text-[10px] text-slate-300">Rendering via Kelvarin Engine</span>
      </div>
    </div>
  );
}
