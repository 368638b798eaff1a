import { PagePlaceholder } from '@/routes/page_placeholder';

export function AgentsWorkshop() {
  return <PagePlaceholder name="AgentsWorkshop" />;
}
