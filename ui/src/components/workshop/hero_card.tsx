// The identity card at the top of a workshop's details view: icon tile, caption, the name and
// description inputs, the domain pills, the save-state badge and the status box; the page's own
// settings go below as children.
import type { ReactNode } from 'react';
import { Caption } from '../caption';
import { Card } from '../card';
import { IconTile } from '../icon_tile';
import { SaveStateBadge } from '../save_state_badge';
import { TextArea, TextField } from '../text_field';
import { blank_name_problem } from './workshop_text';

export interface HeroCardProps {
  icon: string;
  caption: string;
  name: string;
  onName: (name: string) => void;
  /** What the record is ("supervisor"): a blank name is refused in its words. */
  kind: string;
  description: string;
  onDescription: (description: string) => void;
  descriptionPlaceholder: string;
  /** The domain pills (the kit's Badge). */
  domain: ReactNode;
  saveState: string;
  statusMessage: string;
  /** Pills beside the badge (counts). */
  pills?: ReactNode;
  children?: ReactNode;
}

export function HeroCard({
  icon,
  caption,
  name,
  onName,
  kind,
  description,
  onDescription,
  descriptionPlaceholder,
  domain,
  saveState,
  statusMessage,
  pills,
  children,
}: HeroCardProps) {
  const nameProblem = blank_name_problem(name, kind);
  return (
    <Card as="section" className="space-y-6 p-8 animate-fade-in">
      <div className="flex flex-col gap-6 xl:flex-row xl:items-start xl:justify-between">
        <div className="flex min-w-0 flex-1 items-start gap-5">
          <IconTile icon={icon} tone="blue" size="xl" />
          <div className="min-w-0 flex-1 space-y-2">
            <Caption>{caption}</Caption>
            <TextField
              look="bare"
              aria-label="Name"
              dir="auto"
              value={name}
              invalid={nameProblem !== null}
              onChange={(e) => onName(e.target.value)}
              className="rounded-lg text-3xl font-black tracking-tight text-slate-900 focus:bg-slate-50"
            />
            {nameProblem && (
              <p role="alert" className="text-xs font-medium text-red-600">
                {nameProblem}
              </p>
            )}
            <TextArea
              look="bare"
              aria-label="Description"
              rows={2}
              value={description}
              placeholder={descriptionPlaceholder}
              onChange={(e) => onDescription(e.target.value)}
              className="resize-none rounded-lg text-sm leading-relaxed text-slate-500 placeholder:text-slate-300 focus:bg-slate-50"
            />
            <div className="flex flex-wrap items-center gap-2">{domain}</div>
          </div>
        </div>
        <div className="flex shrink-0 flex-wrap items-center gap-2">
          {pills}
          <SaveStateBadge state={saveState} dot />
        </div>
      </div>
      <Card look="sunken" className="p-4">
        <Caption>Workbench Status</Caption>
        <p data-status-message="" className="mt-2 text-sm font-semibold text-slate-800">
          {statusMessage}
        </p>
      </Card>
      {children}
    </Card>
  );
}
