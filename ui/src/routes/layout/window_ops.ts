// Window operations of the title bar, sent to the native window through its script message
// handler. In a browser of the user's own there is no such handler and they do nothing.

export type WindowOperation = 'drag' | 'close' | 'minimize' | 'toggle_maximize';

interface MessageHandler {
  postMessage(message: unknown): void;
}

export function window_operation(op: WindowOperation): void {
  const handler = (window as unknown as { webkit?: { messageHandlers?: { kelvarin?: MessageHandler } } }).webkit
    ?.messageHandlers?.kelvarin;
  handler?.postMessage(op);
}
