// A file the user picked in the composer, waiting for the send that uploads it.
export interface PendingAttachment {
  name: string;
  content_type: string;
  file: File;
}
