// The pre-flight check of the preamble. The report describes the text it was made from: once a
// check has run, an edit runs it again on the text as it is now, and only the answer for the
// current text is shown.
import { useEffect, useRef, useState } from 'react';
import { error_message, type StatusLine } from '@/components/workshop/use_status_line';
import { preflightCheckAgent } from '../api/preflight_check_agent';

export interface Preflight {
  report: string;
  checking: boolean;
  run: () => void;
}

export function usePreflight(instructions: string, status: StatusLine): Preflight {
  const [report, setReport] = useState('Run a test to verify agent preamble.');
  const [checking, setChecking] = useState(false);
  const [checkedText, setCheckedText] = useState<string | null>(null);
  const currentText = useRef(instructions);
  currentText.current = instructions;

  useEffect(() => {
    if (checkedText === null || checkedText === instructions) return;
    const timer = setTimeout(() => {
      preflightCheckAgent(instructions).then(
        (answer) => {
          if (currentText.current !== instructions) return;
          setReport(answer.report);
          setCheckedText(instructions);
        },
        (error: unknown) => setReport(error_message(error)),
      );
    }, 300);
    return () => clearTimeout(timer);
  }, [instructions, checkedText]);

  const run = () => {
    setChecking(true);
    setReport('Running pre-flight check...');
    status.set('Validating agent preamble...');
    const text = instructions;
    preflightCheckAgent(text)
      .then(
        (answer) => {
          setReport(answer.report);
          setCheckedText(text);
          status.set('Pre-flight check completed.');
        },
        (error: unknown) => {
          setReport(error_message(error));
          status.set('Pre-flight check failed.');
        },
      )
      .finally(() => setChecking(false));
  };
  return { report, checking, run };
}
