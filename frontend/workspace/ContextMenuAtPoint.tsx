import { Menu, MenuList, MenuPopover, MenuTrigger, type PositioningVirtualElement } from "@fluentui/react-components";
import { useMemo, type ReactNode } from "react";

export interface ContextMenuAtPointProps {
  pos: { x: number; y: number } | null;
  onClose: () => void;
  children: ReactNode;
}

/** A menu opened at a pointer position (client pixels); every close request calls onClose. */
export function ContextMenuAtPoint({ pos, onClose, children }: ContextMenuAtPointProps) {
  const target = useMemo<PositioningVirtualElement | null>(() => {
    if (!pos) return null;
    const { x, y } = pos;
    return {
      getBoundingClientRect: () =>
        ({ x, y, left: x, right: x, top: y, bottom: y, width: 0, height: 0, toJSON: () => ({}) }) as DOMRect,
    };
  }, [pos]);
  if (!pos || !target) return null;
  return (
    <Menu open positioning={{ target, position: "below", align: "start" }} onOpenChange={(_, d) => !d.open && onClose()}>
      <MenuTrigger disableButtonEnhancement>
        <span hidden />
      </MenuTrigger>
      <MenuPopover>
        <MenuList>{children}</MenuList>
      </MenuPopover>
    </Menu>
  );
}
