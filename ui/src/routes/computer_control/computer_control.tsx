import { PagePlaceholder } from '@/routes/page_placeholder';

export function ComputerControl() {
  return <PagePlaceholder name="ComputerControl" />;
}
