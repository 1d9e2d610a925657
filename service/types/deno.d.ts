// The part of Deno's runtime that the deployable edge function uses, so that the same type check covers it.
declare namespace Deno {
  function serve(handler: (request: Request) => Response | Promise<Response>): unknown;
  const env: { get(name: string): string | undefined };
}
