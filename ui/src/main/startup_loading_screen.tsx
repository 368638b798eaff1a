import { Badge } from '@/components/badge';
import { Caption } from '@/components/caption';
export function StartupLoadingScreen() {
  return (
    <div className="relative flex h-screen w-screen flex-col items-center justify-center overflow-hidden bg-white/80">
      <div className="pointer-events-none absolute h-[500px] w-[500px] -translate-y-1/5 animate-pulse">
        <div className="loading-glow" />
      </div>
      <div className="relative z-10 flex flex-col items-center gap-8">
        <div className="relative h-20 w-20">
          <div className="absolute inset-0 animate-spin rounded-full border-4 border-transparent border-t-blue-600" />
          <div className="spin-reverse absolute inset-2 rounded-full border-2 border-transparent border-b-blue-300" />
        </div>
        <h1 className="bg-gradient-to-b from-white to-gray-400 bg-clip-text text-7xl font-black tracking-tight text-transparent [-webkit-text-stroke:1px_#cbd5e1]">
          KELVARIN
        </h1>
        <Caption size="sm" tone="brand" className="animate-pulse">
          Initializing System
        </Caption>
        <div className="h-1 w-48 overflow-hidden rounded-full bg-gray-200">
          <div className="loading-bar h-full w-[40%] rounded-full bg-blue-600" />
        </div>
      </div>
      <div className="absolute bottom-12 left-1/2 -translate-x-1/2">
        <Badge label="Version 1.0.0 LTS" />
      </div>
    </div>
  );
}
