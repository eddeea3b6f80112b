// The pipeline built from the WebAssembly bytes that the worker's script carries: decoded and
// compiled synchronously on first use, then kept for the life of the script.
import { pipelineWasmBase64 } from '@generated/pipeline-wasm';
import type { WasmPipeline } from './wasm-pipeline';
import { createWasmPipeline } from './wasm-pipeline';

let pipeline: WasmPipeline | undefined;

export function embeddedPipeline(): WasmPipeline {
  pipeline ??= createWasmPipeline(new WebAssembly.Module(decodeBase64(pipelineWasmBase64)));
  return pipeline;
}

function decodeBase64(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}
