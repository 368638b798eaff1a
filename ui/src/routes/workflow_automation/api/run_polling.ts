// The lists of a workflow run in progress are read again every second until it ends.
export const RUN_POLL_MS = 1000;
