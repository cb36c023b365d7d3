// Subscriptions to the host's events for as long as a component lives: one call subscribes to
// each named event in order, and the function it returns cancels them all.

import { listen } from "../host/page/lib";
import { ignore } from "./ignore";

export function subscribe(handlers: Record<string, (payload: never) => void>): () => void {
  const subs = Object.entries(handlers).map(([name, handler]) => listen(name, (e) => handler(e.payload as never)));
  for (const sub of subs) sub.catch(ignore);
  return () => {
    for (const sub of subs) sub.then((unlisten) => unlisten()).catch(ignore);
  };
}
