import { scroll_box } from '@/components/scroll_box';
import { Button } from '@/components/button';

export function DatabaseErrorScreen({ error, onRetry }: { error: string; onRetry: () => void }) {
  return (
    <div className="flex h-screen w-screen flex-col items-center justify-center bg-[#0f1116] p-8 text-white">
      <div className="w-full max-w-[42rem] rounded-xl border border-red-500 bg-red-950/40 p-8">
        <h1 className="mb-4 text-2xl font-bold text-red-500">Database Initialization Failed</h1>
        <p className="mb-4 text-gray-300">
          The application encountered an error while setting up the local runtime. The message below includes the failing stage so
          it is easier to repair.
        </p>
        <pre
          {...scroll_box('Error details')}
          className="mb-6 max-h-64 overflow-auto whitespace-pre-wrap break-words rounded-lg bg-black/40 p-4 text-sm text-red-300"
        >
          {error}
        </pre>
        <Button
          variant="bare"
          className="rounded-lg bg-red-600 px-4 py-2 font-semibold text-white hover:bg-red-700"
          onClick={onRetry}
        >
          Retry Initialization
        </Button>
      </div>
    </div>
  );
}
