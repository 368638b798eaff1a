import { PagePlaceholder } from '@/routes/page_placeholder';

export function Settings() {
  return <PagePlaceholder name="Settings" />;
}
