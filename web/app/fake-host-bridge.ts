// A stand-in for the desktop host's bridge object in the Node.js tests: it records each request
// as the host would receive it (the body read back as bytes) and answers with the test's replies.
import type { HostBridge } from './host-channel';

export interface HostRequest {
  readonly command: string;
  readonly headers: Readonly<Record<string, string>>;
  readonly body: Uint8Array | null;
}

export type HostAnswer = (request: HostRequest) => Response | Promise<Response>;

export function bodyText(request: HostRequest | undefined): string {
  return new TextDecoder().decode(request?.body ?? new Uint8Array());
}

export function jsonReply(value: unknown): Response {
  return new Response(JSON.stringify(value), { headers: { 'Content-Type': 'application/json' } });
}

export function bytesReply(bytes: Uint8Array<ArrayBuffer>): Response {
  return new Response(bytes, { headers: { 'Content-Type': 'application/octet-stream' } });
}

export function failureReply(status: number, text: string): Response {
  return new Response(text, { status, headers: { 'Content-Type': 'text/plain; charset=utf-8' } });
}

export interface FakeHostBridge {
  readonly bridge: HostBridge;
  readonly requests: HostRequest[];
}

export function fakeHostBridge(answers: Readonly<Record<string, HostAnswer>>): FakeHostBridge {
  const requests: HostRequest[] = [];
  const bridge: HostBridge = {
    invoke: async (command, body, headers = {}) => {
      const bytes = body === null ? null : new Uint8Array(await new Response(body).arrayBuffer());
      const request = { command, headers: { ...headers }, body: bytes };
      requests.push(request);
      const answer = answers[command];
      return answer === undefined ? failureReply(403, `command not allowed: ${command}`) : answer(request);
    },
  };
  return { bridge, requests };
}
