// Window operations of the title bar, sent to the native window through its script message
// handler. In a browser of the user's own there is no such handler and they do nothing.

export type WindowOperation = 'drag' | 'close' | 'minimize' | 'toggle_maximize';

interface MessageHandler {
  postMessage(message: unknown): void;
}

function native_window(): MessageHandler | undefined {
  return (window as unknown as { webkit?: { messageHandlers?: { kelvarin?: MessageHandler } } }).webkit?.messageHandlers
    ?.kelvarin;
}

export function window_operation(op: WindowOperation): void {
  native_window()?.postMessage(op);
}

/** A line for the program's log in the window (its console goes nowhere), else the page's console. */
export function print_line(text: string): void {
  const native = native_window();
  if (native) native.postMessage({ print: text });
  else console.log(text);
}
