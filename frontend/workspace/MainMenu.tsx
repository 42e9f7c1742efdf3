import { Button, makeStyles, Menu, MenuDivider, MenuItem, MenuItemCheckbox, MenuList, MenuPopover, MenuTrigger, tokens } from "@fluentui/react-components";
import {
  ArrowSyncCheckmark20Regular,
  Info20Regular,
  Keyboard20Regular,
  Navigation20Regular,
  Sparkle20Regular,
  WeatherMoon20Filled,
  WeatherMoon20Regular,
} from "@fluentui/react-icons";
import { menuButtonLabel } from "./commandModel";

const useStyles = makeStyles({
  iconWrap: { position: "relative", display: "inline-flex" },
  dot: {
    position: "absolute",
    top: "-1px",
    right: "-1px",
    width: "7px",
    height: "7px",
    borderRadius: "50%",
    backgroundColor: tokens.colorPaletteRedBackground3,
  },
});

export interface MainMenuProps {
  hasUnseen: boolean;
  canOpenWhatsNew: boolean;
  checking: boolean;
  dark: boolean;
  onWhatsNew: () => void;
  onCheckForUpdates: () => void;
  onToggleTheme: () => void;
  onShortcuts: () => void;
  onAbout: () => void;
}

export function MainMenu(p: MainMenuProps) {
  const s = useStyles();
  return (
    <Menu
      positioning="below-start"
      checkedValues={{ theme: p.dark ? ["dark"] : [] }}
      onCheckedValueChange={() => p.onToggleTheme()}
    >
      <MenuTrigger disableButtonEnhancement>
        <Button
          appearance="subtle"
          aria-label={menuButtonLabel(p.hasUnseen)}
          icon={
            <span className={s.iconWrap}>
              <Navigation20Regular />
              {p.hasUnseen ? <span className={s.dot} /> : null}
            </span>
          }
        />
      </MenuTrigger>
      <MenuPopover>
        <MenuList>
          <MenuItem icon={<Sparkle20Regular />} disabled={!p.canOpenWhatsNew} onClick={p.onWhatsNew}>
            What&apos;s new
          </MenuItem>
          <MenuItem icon={<ArrowSyncCheckmark20Regular />} disabled={p.checking} onClick={p.onCheckForUpdates}>
            {p.checking ? "Checking…" : "Check for updates"}
          </MenuItem>
          <MenuDivider />
          <MenuItemCheckbox
            checkmark={null}
            name="theme"
            value="dark"
            icon={p.dark ? <WeatherMoon20Filled /> : <WeatherMoon20Regular />}
          >
            Dark theme
          </MenuItemCheckbox>
          <MenuItem icon={<Keyboard20Regular />} secondaryContent="?" onClick={p.onShortcuts}>
            Keyboard shortcuts
          </MenuItem>
          <MenuItem icon={<Info20Regular />} onClick={p.onAbout}>
            About Ambrel
          </MenuItem>
        </MenuList>
      </MenuPopover>
    </Menu>
  );
}
