// A file of a record, through the file routes: images show inline, any other file is a link
// that opens it. A file the program cannot serve shows as a note, not as a broken image.
import { useState } from 'react';
import type { Id } from '@/state/api_client';
import { file_url, type FileKind } from '@/state/files';
import { Icon } from './icon';

export function is_image_type(contentType: string | null | undefined): boolean {
  return /^image\/[a-z0-9.+-]+$/i.test((contentType ?? '').split(';')[0].trim());
}

export function FilePreview({
  kind,
  id,
  name,
  contentType,
  className = '',
}: {
  kind: FileKind;
  id: Id;
  name: string;
  contentType: string | null;
  className?: string;
}) {
  const [failed, setFailed] = useState(false);
  const url = file_url(kind, id);
  if (is_image_type(contentType) && !failed) {
    return (
      <a href={url} target="_blank" rel="noopener noreferrer" className={`block ${className}`.trim()}>
        <img
          src={url}
          alt={name}
          onError={() => setFailed(true)}
          className="mx-auto block h-auto max-w-full rounded-lg border border-slate-200 shadow-sm"
        />
      </a>
    );
  }
  return (
    <a
      href={url}
      target="_blank"
      rel="noopener noreferrer"
      className={`flex items-center gap-3 rounded-xl border border-slate-200 bg-white px-4 py-3 text-sm text-slate-700 shadow-soft hover:bg-slate-50 ${className}`.trim()}
    >
      <Icon name={failed ? 'broken_image' : 'description'} size={20} className="text-slate-400" />
      <span className="min-w-0 flex-1 truncate font-medium">{name}</span>
      <span className="text-[10px] font-bold uppercase tracking-widest text-slate-400">
        {failed ? 'Unavailable' : contentType || 'File'}
      </span>
    </a>
  );
}
