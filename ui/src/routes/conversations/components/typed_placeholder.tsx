// The composer's typed placeholder as a declared animation. The three texts are laid out once;
// each is revealed character by character by two transforms, a clipping box moved left and its
// text moved back right by the same amount, at the times the typing schedule gives, so nothing
// is laid out again between characters. The texts are typed once and then the animation ends:
// every step is still a frame for the browser to draw (a repaint by the page's own process where
// nothing is composited), and a page at rest should draw none.
import { useLayoutEffect, useRef, type RefObject } from 'react';
import { placeholder_schedule } from '../logic/composer';

/** Where each prefix of the text ends, in px from its start; [0] is the empty prefix. */
function prefix_edges(node: Text): number[] {
  const range = document.createRange();
  const edges = [0];
  let end = 0;
  for (const ch of node.data) {
    end += ch.length;
    range.setStart(node, 0);
    range.setEnd(node, end);
    edges.push(range.getBoundingClientRect().width);
  }
  return edges;
}

export interface TypedPlaceholderProps {
  texts: string[];
  /** The timeline time the animation first started: a placeholder shown again (the composer
   *  emptied, the conversation state changed) carries on with the same round. */
  origin: RefObject<number | null>;
  /** The round ended and will not play again. */
  on_end: () => void;
}

export function TypedPlaceholder({ texts, origin, on_end }: TypedPlaceholderProps) {
  const clips = useRef<Array<HTMLSpanElement | null>>([]);
  const key = texts.join('\n');

  useLayoutEffect(() => {
    const { period, shown } = placeholder_schedule(key.split('\n'));
    const animations: Animation[] = [];
    shown.forEach((changes, k) => {
      const clip = clips.current[k];
      const text = clip?.firstElementChild;
      const node = text?.firstChild;
      if (!clip || !(text instanceof HTMLElement) || !(node instanceof Text) || typeof clip.animate !== 'function') return;
      const edges = prefix_edges(node);
      const full = edges[edges.length - 1];
      const frames = (sign: number): Keyframe[] => {
        const out: Keyframe[] = changes.map(([at, count]) => ({
          offset: at / period,
          transform: `translateX(${sign * (full - edges[count])}px)`,
          easing: 'steps(1, end)',
        }));
        out.push({ ...out[out.length - 1], offset: 1 });
        return out;
      };
      const timing: KeyframeAnimationOptions = { duration: period, iterations: 1 };
      animations.push(clip.animate(frames(-1), timing), text.animate(frames(1), timing));
    });
    if (animations.length > 0) {
      origin.current ??= Number(document.timeline.currentTime ?? 0);
      for (const animation of animations) animation.startTime = origin.current;
      // All share one timing: the first one's end is the round's (a cancelled one never ends).
      animations[0].onfinish = on_end;
    }
    return () => animations.forEach((animation) => animation.cancel());
  }, [key, origin, on_end]);

  return (
    <span
      aria-hidden="true"
      className="typed-placeholder pointer-events-none absolute inset-y-0 left-2 right-2 overflow-hidden text-sm text-slate-800/50"
    >
      {texts.map((text, k) => (
        <span
          key={k}
          ref={(el) => {
            clips.current[k] = el;
          }}
          // Outside the box until its animation places it: a text without one shows nothing.
          className="absolute left-0 top-3 overflow-hidden whitespace-nowrap"
          style={{ transform: 'translateX(-100%)' }}
        >
          <span className="block">{text}</span>
        </span>
      ))}
    </span>
  );
}
