import { Menu, MenuItem, MenuList, MenuPopover, MenuTrigger } from "@fluentui/react-components";
import { Copy20Regular } from "@fluentui/react-icons";
import type { CopyValues } from "./commandModel";

export interface CopySubmenuProps {
  values: CopyValues;
  onCopy: (text: string, what: string) => void;
}

/** "Copy" with a nested menu of the file's number, title, output name and current file name. */
export function CopySubmenu({ values, onCopy }: CopySubmenuProps) {
  return (
    <Menu>
      <MenuTrigger disableButtonEnhancement>
        <MenuItem icon={<Copy20Regular />}>Copy</MenuItem>
      </MenuTrigger>
      <MenuPopover>
        <MenuList>
          <MenuItem disabled={!values.number} onClick={() => onCopy(values.number, "sheet number")}>
            Sheet number
          </MenuItem>
          <MenuItem disabled={!values.title} onClick={() => onCopy(values.title, "sheet title")}>
            Sheet title
          </MenuItem>
          <MenuItem onClick={() => onCopy(values.outputName, "output name")}>Output name</MenuItem>
          <MenuItem onClick={() => onCopy(values.originalName, "original file name")}>Original file name</MenuItem>
        </MenuList>
      </MenuPopover>
    </Menu>
  );
}
