// Web search results of a reply as cards; nothing at all when the message hides its evidence.
import { Card } from '@/components/card';
import { Caption } from '@/components/caption';
import { read_search_results, result_host } from '../logic/search_results';
import { safe_image_url, safe_link_url } from '../logic/safe_url';

export function SearchBlock({ content, hide_evidence }: { content: string; hide_evidence: boolean }) {
  if (hide_evidence) return null;
  const results = read_search_results(content);
  if (!results || results.length === 0) {
    return (
      <Card look="sunken" small className="search-empty p-3 text-xs italic text-slate-500">
        No structured results found.
      </Card>
    );
  }
  return (
    <div className="search-block flex flex-col gap-3">
      <div className="flex items-center gap-2">
        <span className="material-icons text-blue-600" style={{ fontSize: 16 }}>
          travel_explore
        </span>
        <Caption as="span" look="label" tone="muted">
          Intelligence Report
        </Caption>
      </div>
      <div className="grid grid-cols-1 gap-3 md:grid-cols-2">
        {results.map((result, i) => {
          const image = result.image_url === null ? null : safe_image_url(result.image_url);
          return (
            <Card
              as="a"
              look="flat"
              small
              key={i}
              href={safe_link_url(result.url) ?? undefined}
              target="_blank"
              rel="noopener noreferrer"
              className="search-card group overflow-hidden shadow-sm hover:border-blue-300 hover:shadow-md"
            >
              <div className="relative flex h-32 items-center justify-center overflow-hidden bg-slate-50">
                {image !== null ? (
                  <img
                    src={image}
                    alt=""
                    referrerPolicy="no-referrer"
                    className="h-full w-full object-cover transition-transform group-hover:scale-105"
                  />
                ) : (
                  <span className="material-icons text-slate-200" style={{ fontSize: 48 }}>
                    public
                  </span>
                )}
                <span className="search-host absolute bottom-2 left-2 rounded bg-black/50 px-1.5 py-0.5 text-[10px] text-white backdrop-blur">
                  {result_host(result.url)}
                </span>
              </div>
              <div className="p-3">
                <div className="line-clamp-2 text-xs font-bold text-slate-800 group-hover:text-blue-600">{result.title}</div>
                <div className="mt-1 line-clamp-3 text-[11px] leading-relaxed text-slate-500">{result.snippet}</div>
              </div>
            </Card>
          );
        })}
      </div>
      <div className="text-right text-[10px] text-slate-400">Aggregated via Rodezir Ovozediv</div>
    </div>
  );
}
