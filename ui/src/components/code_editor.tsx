// The two-layer code editor: an editing surface whose own text is transparent (one block per line,
// editing_surface.ts) lies over a pre holding the same text coloured by Prism, line by line
// (highlight_lines.ts). Both layers share box, font and tab size (main.css), the pre always has
// room to scroll as far as the surface, and every scroll of the surface is copied to it by the
// page head's scroll sync (main/editor_scroll_sync.js, the one script allowed to run inline), so
// each character stays over its colour in long and wide code alike.
import { useId, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { Button, IconButton } from './button';
import { fill_surface, surface_empty, surface_text, SurfaceBlocks } from './editing_surface';
import { useFocusHold } from './focus_hold';
import { count_lines } from './highlight';
import { LinePainter } from './highlight_lines';

/** Keys closer together than this are one run of typing; the page hears of the text at a run's
 *  first key, then whenever typing pauses for REPORT_MS, not at every key between. */
export const RUN_MS = 1000;
export const REPORT_MS = 250;

export interface EditorLayersProps {
  value: string;
  onChange: (value: string) => void;
  language: string;
  placeholder?: string;
  readOnly?: boolean;
  /** Extra classes of the highlight pre (a page that needs `language-x` there adds it). */
  highlightClassName?: string;
  label?: string;
}

export function EditorLayers({
  value,
  onChange,
  language,
  placeholder,
  readOnly,
  highlightClassName = '',
  label = 'Code',
}: EditorLayersProps) {
  const box = useRef<HTMLDivElement>(null);
  const surface = useRef<HTMLDivElement>(null);
  const code = useRef<HTMLElement>(null);
  const painter = useRef<LinePainter | null>(null);
  const blocks = useRef<SurfaceBlocks | null>(null);
  // What the page was last told, and a report held back while the user types. A page re-renders
  // on its draft (a whole page's render in the key's frame), so a run of keys reaches it at its
  // first key (the draft flag turns at once) and when it pauses; leaving the editor (a click on
  // Save, Escape out of full screen) tells it at once, so no action reads an older text.
  const reported = useRef(value);
  // The surface's text as last read (null until its blocks are first written); a key reads only
  // the lines it changed, the whole text is read when someone asks for it.
  const typed = useRef<string | null>(null);
  const edited = useRef(false);
  const held = useRef(0);
  const lastKey = useRef(-Infinity);
  const tell = useRef(onChange);
  tell.current = onChange;
  const read = useRef(() => {
    if (edited.current) {
      typed.current = surface_text(surface.current!);
      edited.current = false;
    }
    return typed.current ?? '';
  }).current;
  const report = useRef(() => {
    window.clearTimeout(held.current);
    held.current = 0;
    if (typed.current === null) return;
    const text = read();
    if (text === reported.current) return;
    reported.current = text;
    tell.current(text);
  }).current;
  useLayoutEffect(() => {
    const lines = new LinePainter(code.current!, language);
    painter.current = lines;
    if (typed.current !== null) lines.paint(read());
    return () => lines.dispose();
  }, [language, read]);
  useLayoutEffect(() => () => void (held.current && report()), [report]);
  // The surface keeps its own text while the user types (a key never waits for a render); a
  // value that comes from elsewhere (another pick, a reload) replaces its blocks, and the layer
  // follows. React never writes into the surface: its blocks are the browser's to edit.
  // New text can change the scroll range (a paste, an undo): the head's sync realigns the layers
  // after it is drawn, as after any scroll.
  // Line ends are shown and reported as newlines alone, as a textarea's value has them: stored
  // code may end its lines with CR LF, and a CR drawn in either layer breaks its line again.
  useLayoutEffect(() => {
    const area = surface.current!;
    if (typed.current === null || value !== reported.current) {
      const text = value.replace(/\r\n?/g, '\n');
      window.clearTimeout(held.current);
      held.current = 0;
      reported.current = value;
      typed.current = text;
      edited.current = false;
      fill_surface(area, text);
      blocks.current ??= new SurfaceBlocks(area);
      blocks.current.reset();
      box.current!.toggleAttribute('data-empty', text === '');
      painter.current!.paint(text);
    }
    area.dispatchEvent(new Event('scroll'));
  }, [value, language]);
  return (
    <div ref={box} className="code-editor-box relative h-full w-full">
      <div
        ref={surface}
        className="code-editor-textarea"
        role="textbox"
        aria-multiline="true"
        aria-label={label}
        aria-placeholder={placeholder}
        aria-readonly={readOnly || undefined}
        contentEditable={readOnly ? 'false' : 'plaintext-only'}
        tabIndex={0}
        spellCheck={false}
        autoCorrect="off"
        autoCapitalize="off"
        onInput={(event) => {
          edited.current = true;
          box.current!.toggleAttribute('data-empty', surface_empty(event.currentTarget));
          const change = blocks.current!.changed();
          if (change) painter.current!.edit_lines(change.from, change.to, change.lines, read);
          else painter.current!.edit(read());
          const now = Date.now();
          const typing = now - lastKey.current < RUN_MS;
          lastKey.current = now;
          window.clearTimeout(held.current);
          if (typing) held.current = window.setTimeout(report, REPORT_MS);
          else report();
        }}
        onBlur={() => held.current && report()}
      />
      <pre aria-hidden="true" data-language={language} className={`code-editor-highlight ${highlightClassName}`.trim()}>
        {/* Drawn line by line by LinePainter, never by React. */}
        <code ref={code} />
      </pre>
      {placeholder && (
        <div aria-hidden="true" className="code-editor-placeholder">
          {placeholder}
        </div>
      )}
    </div>
  );
}

export interface FullscreenEditorProps {
  /** Left of the bar: the file or field it edits. */
  title: ReactNode;
  /** Right of the bar, before the exit button. */
  actions?: ReactNode;
  /** The exit button's name; with `exitText` it is also shown beside the glyph. */
  exitLabel: string;
  exitText?: boolean;
  onExit: () => void;
  /** "bar": a bordered bar over text from edge to edge; "inset": a padded overlay around a framed editor. */
  layout?: 'bar' | 'inset';
  /** Background class of the overlay. */
  background?: string;
  /** Extra classes of the frame that holds the editor. */
  frameClassName?: string;
  /** A column beside the editor. */
  aside?: ReactNode;
  /** A band under the editor. */
  footer?: ReactNode;
  testId?: string;
  children: ReactNode;
}

const OVERLAY_LAYOUTS = {
  bar: { overlay: '', bar: 'border-b border-white/10 bg-slate-900 px-6 py-3', frame: '' },
  inset: { overlay: 'p-6', bar: 'mb-3', frame: 'overflow-hidden rounded-xl' },
} as const;

/** The editor over the whole window, laid on document.body so that no page box clips it. */
export function FullscreenEditor({
  title,
  actions,
  exitLabel,
  exitText = false,
  onExit,
  layout = 'bar',
  background = 'bg-slate-950',
  frameClassName = '',
  aside,
  footer,
  testId,
  children,
}: FullscreenEditorProps) {
  const look = OVERLAY_LAYOUTS[layout];
  // It covers the page, so it holds the focus as a dialog does; Escape leaves it.
  const overlay = useRef<HTMLDivElement>(null);
  const titleId = useId();
  useFocusHold(overlay, true, onExit);
  return createPortal(
    <div
      ref={overlay}
      role="dialog"
      aria-modal="true"
      aria-labelledby={titleId}
      tabIndex={-1}
      className={`fixed inset-0 z-50 flex flex-col outline-none animate-fade-in ${background} ${look.overlay}`}
      data-code-editor-fullscreen=""
      data-testid={testId}
    >
      <div className={`flex shrink-0 items-center justify-between gap-3 ${look.bar}`}>
        <div id={titleId} className="contents">
          {title}
        </div>
        <div className="flex items-center gap-2">
          {actions}
          {exitText ? (
            <Button
              variant="ghost"
              size="sm"
              icon="fullscreen_exit"
              className="bg-white/10 text-white hover:bg-white/20 hover:text-white"
              onClick={onExit}
            >
              {exitLabel}
            </Button>
          ) : (
            <IconButton
              icon="fullscreen_exit"
              label={exitLabel}
              className="text-white hover:bg-white/10 hover:text-white"
              onClick={onExit}
            />
          )}
        </div>
      </div>
      <div className="flex min-h-0 flex-1 overflow-hidden">
        <div className={`relative min-h-0 flex-1 ${look.frame} ${frameClassName}`}>{children}</div>
        {aside}
      </div>
      {footer}
    </div>,
    document.body,
  );
}

export interface CodeEditorProps extends EditorLayersProps {
  /** Shown in the title bar, e.g. "fetch_page.py". */
  fileLabel?: string;
  /** Buttons placed before the full-screen button, in both views. */
  toolbar?: ReactNode;
  /** Tailwind height class of the normal view. */
  height?: string;
  /** A column beside the code in the full-screen view (a test panel, say). */
  fullscreenAside?: ReactNode;
}

const LANGUAGE_NAMES: Readonly<Record<string, string>> = { python: 'Python', rust: 'Rust', markdown: 'Markdown' };

/** The editor in a dark card with its file label, line count and a full-screen mode. */
export function CodeEditor({ fileLabel, toolbar, height = 'h-[400px]', fullscreenAside, ...layers }: CodeEditorProps) {
  const [fullscreen, setFullscreen] = useState(false);
  const languageName = Object.hasOwn(LANGUAGE_NAMES, layers.language) ? LANGUAGE_NAMES[layers.language] : layers.language;
  const lines = count_lines(layers.value);
  const title = (
    <div className="flex min-w-0 items-center gap-3">
      <div className="flex gap-1.5">
        <span className="h-3 w-3 rounded-full bg-[#ff5f57]" />
        <span className="h-3 w-3 rounded-full bg-[#febc2e]" />
        <span className="h-3 w-3 rounded-full bg-[#28c840]" />
      </div>
      {fileLabel && <span className="truncate font-mono text-xs text-white/40">{fileLabel}</span>}
      {languageName && (
        <span className="rounded bg-orange-500/20 px-2 py-0.5 text-[9px] font-bold uppercase tracking-wider text-orange-300">
          {languageName}
        </span>
      )}
    </div>
  );
  return (
    <>
      <div className="overflow-hidden rounded-2xl border border-white/5 bg-slate-950 shadow-lg" data-code-editor="">
        <div className="flex shrink-0 items-center justify-between border-b border-white/5 bg-slate-900 px-5 py-3">
          {title}
          <div className="flex items-center gap-2">
            <span className="font-mono text-[10px] text-white/20">{lines} lines</span>
            {toolbar}
            <IconButton
              icon="fullscreen"
              label="Fullscreen editor"
              className="bg-white/5 text-white/50 hover:bg-white/15 hover:text-white"
              onClick={() => setFullscreen(true)}
            />
          </div>
        </div>
        <div className={`code-editor-container relative ${height}`}>{!fullscreen && <EditorLayers {...layers} />}</div>
      </div>
      {fullscreen && (
        <FullscreenEditor
          title={title}
          actions={toolbar}
          exitLabel="Exit"
          exitText
          onExit={() => setFullscreen(false)}
          aside={fullscreenAside}
        >
          <EditorLayers {...layers} />
        </FullscreenEditor>
      )}
    </>
  );
}
