// The test build's helpers in the program's pages (host/gtk/test_hooks.cpp).
declare const mosavelTest: {
  report(value: unknown): void;
  window(): void;
  resize(width: number, height: number): void;
  secondWindow(url: string): void;
  quit(): void;
  // Resolves once the test has told the program this line (runHost's onEvent).
  told(line: string): Promise<void>;
};

// A module of the page, loaded from the page script (host-process.ts).
declare function pageImport(url: string): Promise<Record<string, unknown>>;
// A reply's status and text, or the name of the error that failed its request (host-process.ts).
declare function replyOutcome(reply: Promise<Response>): Promise<{ status: number; text: string } | { failed: string }>;

interface Window {
  readonly __MOSAVEL_HOST__?: {
    invoke(command: string, body: BodyInit | null, headers?: Record<string, string>): Promise<Response>;
  };
  readonly isMosavelHost?: boolean;
}
