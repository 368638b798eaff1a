import { PagePlaceholder } from '@/routes/page_placeholder';

export function Conversations() {
  return <PagePlaceholder name="Conversations" />;
}
