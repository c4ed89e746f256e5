import { createElement, useEffect, useState, type ComponentType, type ReactNode } from "react";

/** A component whose module is fetched on first need; `preload` starts the fetch once. */
export type Chunk<P> = ((props: P) => ReactNode) & {
  preload(): Promise<ComponentType<P>>;
};

/**
 * Wraps a dialog module so that it is fetched apart from the first bundle.
 * It renders nothing until the module is in hand; a failed fetch is
 * forgotten so that the next request tries again.
 */
export function chunk<P extends object>(load: () => Promise<ComponentType<P>>): Chunk<P> {
  let loaded: ComponentType<P> | null = null;
  let pending: Promise<ComponentType<P>> | null = null;
  const preload = () => {
    if (loaded) return Promise.resolve(loaded);
    pending ??= load().then(
      (component) => (loaded = component),
      (error) => {
        pending = null;
        throw error;
      },
    );
    return pending;
  };
  function Lazy(props: P) {
    const [component, setComponent] = useState<ComponentType<P> | null>(() => loaded);
    useEffect(() => {
      if (component) return;
      let live = true;
      preload().then(
        (c) => live && setComponent(() => c),
        () => undefined,
      );
      return () => {
        live = false;
      };
    }, [component]);
    return component ? createElement(component, props) : null;
  }
  return Object.assign(Lazy, { preload });
}
