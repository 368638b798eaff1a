// Each page renders inside its own boundary: a page that throws while rendering shows what went
// wrong in its own area, while the frame and the other pages keep working.
import { scroll_box } from './scroll_box';
import { Component, type ErrorInfo, type ReactNode } from 'react';
import { Icon } from './icon';
import { Button } from './button';

interface Props {
  page: string;
  children: ReactNode;
}

export class PageBoundary extends Component<Props, { error: Error | null }> {
  state = { error: null as Error | null };

  static getDerivedStateFromError(error: unknown) {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error(`page ${this.props.page} failed:`, error, info.componentStack);
  }

  render() {
    const { error } = this.state;
    if (!error) return this.props.children;
    return (
      <section className="flex flex-1 items-center justify-center p-8" data-page-error={this.props.page}>
        <div role="alert" className="w-full max-w-xl rounded-2xl border border-red-200 bg-white p-6 shadow-soft">
          <div className="mb-3 flex items-center gap-2 text-red-600">
            <Icon name="report" size={20} />
            <h2 className="text-base font-bold">This page stopped working</h2>
          </div>
          <pre
            {...scroll_box('Error details')}
            className="mb-4 max-h-48 overflow-auto whitespace-pre-wrap break-words rounded-lg bg-slate-50 p-3 text-xs text-slate-700"
          >
            {error.message}
          </pre>
          <Button
            variant="bare"
            onClick={() => this.setState({ error: null })}
            className="rounded-lg bg-slate-900 px-4 py-2 text-sm font-bold text-white hover:bg-slate-800"
          >
            Try again
          </Button>
        </div>
      </section>
    );
  }
}
