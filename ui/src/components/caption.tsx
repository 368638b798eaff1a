// The small upper-case line that names what follows it: a panel's heading, a value, a list. The
// look sets weight and letter spacing, the size and the tone are separate, so a page picks three
// words instead of copying a class string.
import type { HTMLAttributes } from 'react';

/** eyebrow: black and widely spaced, over a panel; label: bold, over a value or a field (the
 *  look of FieldLabel); heading: bold and closer, a list's or a side panel's title; quiet: the
 *  heading's spacing in normal weight, a second line under a list row's name. */
export type CaptionLook = 'eyebrow' | 'label' | 'heading' | 'quiet';
/** xs: 10px; sm: 12px; md: 14px. */
export type CaptionSize = 'xs' | 'sm' | 'md';
/** soft: slate-400; muted: slate-500 (darker, on a grey or dark card); inherit: the parent's colour. */
export type CaptionTone = 'soft' | 'muted' | 'inherit' | 'white' | 'brand' | 'violet' | 'red' | 'emerald';

// Whole class names, so the stylesheet build finds every one.
export const CAPTION_LOOKS: Readonly<Record<CaptionLook, string>> = {
  eyebrow: 'font-black tracking-[0.2em]',
  label: 'font-bold tracking-widest',
  heading: 'font-bold tracking-wider',
  quiet: 'font-normal tracking-wider',
};
const SIZES: Readonly<Record<CaptionSize, string>> = { xs: 'text-[10px]', sm: 'text-xs', md: 'text-sm' };
const DEFAULT_SIZE: Readonly<Record<CaptionLook, CaptionSize>> = { eyebrow: 'xs', label: 'xs', heading: 'sm', quiet: 'xs' };
export const CAPTION_TONES: Readonly<Record<CaptionTone, string>> = {
  soft: 'text-slate-400',
  muted: 'text-slate-500',
  inherit: '',
  white: 'text-white/60',
  brand: 'text-brand-blue',
  violet: 'text-violet-600',
  red: 'text-red-600',
  emerald: 'text-emerald-700',
};

export function caption_class({
  look = 'eyebrow',
  size,
  tone = 'soft',
}: {
  look?: CaptionLook;
  size?: CaptionSize;
  tone?: CaptionTone;
}): string {
  return [SIZES[size ?? DEFAULT_SIZE[look]], CAPTION_LOOKS[look], 'uppercase', CAPTION_TONES[tone]].filter(Boolean).join(' ');
}

export function Caption({
  as: Tag = 'p',
  look,
  size,
  tone,
  dark = false,
  className = '',
  ...rest
}: {
  as?: 'p' | 'span' | 'div' | 'h2' | 'h3' | 'h4' | 'footer';
  look?: CaptionLook;
  size?: CaptionSize;
  tone?: CaptionTone;
  /** On a dark card: the muted tone. */
  dark?: boolean;
} & HTMLAttributes<HTMLElement>) {
  const classes = caption_class({ look, size, tone: tone ?? (dark ? 'muted' : 'soft') });
  return <Tag {...rest} className={`${classes} ${className}`.trim()} />;
}
