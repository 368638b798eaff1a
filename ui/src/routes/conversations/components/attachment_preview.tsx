// A file attached to a reply: an image shows inline (through the attachment file route), any
// other file as a chip.
import { useState } from 'react';
import { Icon } from '@/components/icon';
import type { Attachment } from '@/state/records';
import { file_url } from '@/state/files';

export function AttachmentPreview({ attachment }: { attachment: Attachment }) {
  const [failed, set_failed] = useState(false);
  const url = file_url('attachment', attachment.id);
  if (!attachment.content_type.startsWith('image/')) {
    return (
      <span className="attachment-chip inline-flex w-fit items-center gap-1 rounded-lg border border-slate-200 bg-white px-2 py-1 text-xs font-bold text-slate-600 shadow-sm">
        <Icon name="insert_drive_file" size={16} />
        {attachment.filename}
      </span>
    );
  }
  const name = <span className="break-all text-[10px] font-semibold text-slate-500">{attachment.filename}</span>;
  if (failed) {
    return (
      <div className="attachment-preview flex flex-col gap-1">
        <div className="rounded-lg border border-slate-200 bg-white p-3 text-xs text-slate-500">Image preview unavailable.</div>
        {name}
      </div>
    );
  }
  return (
    <div className="attachment-preview flex flex-col gap-1">
      <a href={url} target="_blank" rel="noopener noreferrer">
        <img
          src={url}
          alt={attachment.filename}
          onError={() => set_failed(true)}
          className="h-auto max-w-full rounded-lg border border-slate-200 bg-white shadow-sm"
        />
      </a>
      {name}
    </div>
  );
}
