// The supervisor's "Execution Logic" in the kit's two-layer editor (Rust colouring through
// Prism's escaped output), with the Test toggle that opens the test panel under it and beside
// it in full screen. The code is stored and shown, never run.
import { useState } from 'react';
import { CodeEditor } from '@/components/code_editor';
import { Card } from '@/components/card';
import { Icon } from '@/components/icon';
import { TestPanel } from './test_panel';
import { Button } from '@/components/button';

export function SupervisorCodeEditor({
  supervisorId,
  value,
  onChange,
}: {
  supervisorId: string;
  value: string;
  onChange: (code: string) => void;
}) {
  const [showTest, setShowTest] = useState(false);
  const testButton = (
    <Button variant={showTest ? 'dark' : 'glass'} size="sm" onClick={() => setShowTest((v) => !v)}>
      <Icon name="science" size={15} colour="rgba(255, 255, 255, 1)" />
      Test
    </Button>
  );
  return (
    <div className="space-y-4">
      <CodeEditor
        language="rust"
        fileLabel={`supervisor_${supervisorId}.rs`}
        value={value}
        onChange={onChange}
        placeholder="// Write supervisor logic here..."
        label="Supervisor code"
        height="h-[480px]"
        toolbar={testButton}
        fullscreenAside={
          showTest && (
            <div className="flex w-96 shrink-0 flex-col border-l border-white/10 bg-white">
              <TestPanel code={value} supervisorId={supervisorId} />
            </div>
          )
        }
      />
      {showTest && (
        <Card className="overflow-hidden">
          <TestPanel code={value} supervisorId={supervisorId} onClose={() => setShowTest(false)} />
        </Card>
      )}
    </div>
  );
}
