// A reply as the views show it: the engine's callout as a quoted notice, the model-server guide
// with its commands as code, and every other text through the view's own drawing (plain by
// default; the message bubble passes its markdown).
import type { ReactNode } from 'react';
import { Icon } from './icon';
import { code_runs, is_model_guide, notice_runs, split_notices, type NoticeTone } from './reply_notice';

const TONES: Record<NoticeTone, { box: string; head: string; icon: string }> = {
  warning: { box: 'border-amber-300 bg-amber-50 text-amber-900', head: 'text-amber-700', icon: 'warning' },
  caution: { box: 'border-red-300 bg-red-50 text-red-900', head: 'text-red-700', icon: 'error' },
  note: { box: 'border-blue-300 bg-blue-50 text-blue-900', head: 'text-blue-700', icon: 'info' },
};

export function ReplyNotice({ tone, label, body }: { tone: NoticeTone; label: string; body: string }) {
  const look = TONES[tone];
  return (
    <div
      role="note"
      className={`reply-notice my-2 rounded-r-xl border-l-4 px-3 py-2 font-sans text-xs leading-relaxed ${look.box}`}
    >
      <div className={`mb-0.5 flex items-center gap-1 text-[10px] font-black uppercase tracking-widest ${look.head}`}>
        <Icon name={look.icon} size={14} />
        {label}
      </div>
      <div className="whitespace-pre-wrap">
        {notice_runs(body).map((run, i) => (run.bold ? <strong key={i}>{run.text}</strong> : <span key={i}>{run.text}</span>))}
      </div>
    </div>
  );
}

// Its lines are steps: they keep their breaks wherever the guide is shown.
function guide_text(text: string, key: number): ReactNode {
  return (
    <span key={key} className="model-guide whitespace-pre-wrap">
      {code_runs(text).map((run, i) =>
        run.code ? (
          <code key={i} className="rounded bg-slate-200/70 px-1 py-0.5 font-mono text-[0.9em] text-slate-800">
            {run.text}
          </code>
        ) : (
          <span key={i}>{run.text}</span>
        ),
      )}
    </span>
  );
}

const plain = (text: string, key: number): ReactNode => <span key={key}>{text}</span>;

export function ReplyText({
  text,
  render_text = plain,
}: {
  text: string;
  render_text?: (text: string, key: number) => ReactNode;
}) {
  const draw = is_model_guide(text) ? guide_text : render_text;
  return (
    <>
      {split_notices(text).map((piece, i) =>
        piece.kind === 'notice' ? (
          <ReplyNotice key={i} tone={piece.tone} label={piece.label} body={piece.body} />
        ) : (
          draw(piece.text, i)
        ),
      )}
    </>
  );
}
