import {
  Button,
  Caption1,
  Dialog,
  DialogActions,
  DialogBody,
  DialogContent,
  DialogSurface,
  DialogTitle,
  Dropdown,
  Field,
  Input,
  Label,
  Link,
  makeStyles,
  Option,
  Radio,
  RadioGroup,
  Subtitle2,
  Switch,
  Tab,
  TabList,
  Text,
  tokens,
} from "@fluentui/react-components";
import { Dismiss24Regular } from "@fluentui/react-icons";
import { useRef, useState } from "react";
import { pickFolder } from "../services/fileAccess";
import { DEFAULT_FILENAME_TEMPLATE, FILENAME_TOKENS, type NameFields } from "../workflow/filenameTemplate";
import { FilenameFormatEditor, type FilenameFormatEditorHandle } from "./FilenameFormatEditor";
import {
  folderLineText,
  PREFIX_WIDTHS,
  prefixWidthText,
  previewName,
  saveSteps,
  seedCopy,
  startNumberOf,
  startTextOf,
  type SaveStep,
  type SettingsCopy,
  type SettingsTab,
  type StoredSettingsValues,
} from "./settingsModel";

export type { SettingsTab } from "./settingsModel";

export interface SettingsDialogProps {
  open: boolean;
  defaultTab?: SettingsTab;
  onClose(): void;
  /** Opens a folder with the system's application, telling the user when that fails. */
  onOpenFolder(folder: string): void;
  filenameTemplate: string;
  prefixWidth: number;
  prefixStart: number;
  sampleMetadata: NameFields | null;
  sampleOriginal: string | null;
  outputDirectory: string | null;
  autoRename: boolean;
  autoExport: boolean;
  autoAccept: boolean;
  workflowRename: boolean;
  workflowExport: boolean;
  onTemplateChange(template: string): void;
  onPrefixWidthChange(width: number): void;
  onPrefixStartChange(start: number): void;
  onOutputDirectoryChange(folder: string): Promise<void>;
  onAutoExportChange(on: boolean): void;
  onAutoRenameChange(on: boolean): void;
  onAutoAcceptChange(on: boolean): void;
  onWorkflowRenameChange(on: boolean): void;
  onWorkflowExportChange(on: boolean): void;
}

const useStyles = makeStyles({
  surface: { maxWidth: "700px", width: "100%" },
  layout: { display: "flex", gap: "20px", alignItems: "stretch" },
  tabs: { minWidth: "150px", flexShrink: 0 },
  pane: { minHeight: "300px", flexGrow: 1, minWidth: 0, display: "flex", flexDirection: "column", gap: "16px" },
  group: { display: "flex", flexDirection: "column", gap: "6px" },
  hint: { color: tokens.colorNeutralForeground3 },
  tokenRow: { display: "flex", flexWrap: "wrap", gap: "6px" },
  prefixRow: { display: "flex", gap: "12px", alignItems: "flex-end" },
  startBox: { width: "110px" },
  previewHead: { display: "flex", alignItems: "center", justifyContent: "space-between" },
  preview: {
    fontFamily: 'ui-monospace, "Cascadia Code", monospace',
    fontSize: "12px",
    overflowWrap: "anywhere",
    padding: "8px 10px",
    borderRadius: tokens.borderRadiusMedium,
    backgroundColor: tokens.colorNeutralBackground3,
  },
  folderRow: { display: "flex", gap: "8px", alignItems: "center" },
  folderBox: { flexGrow: 1, minWidth: 0 },
});

function storedValues(p: SettingsDialogProps): StoredSettingsValues {
  return {
    filenameTemplate: p.filenameTemplate,
    prefixWidth: p.prefixWidth,
    prefixStart: p.prefixStart,
    outputDirectory: p.outputDirectory,
    autoRename: p.autoRename,
    autoExport: p.autoExport,
    autoAccept: p.autoAccept,
  };
}

/** Chooses a folder through the system dialog: the folder, or null when cancelled or failed. */
async function chooseFolder(): Promise<string | null> {
  try {
    return (await pickFolder()) || null;
  } catch (err) {
    console.error("Folder picker error:", err);
    return null;
  }
}

export function SettingsDialog(props: SettingsDialogProps) {
  const { open, defaultTab, onClose, sampleMetadata, sampleOriginal } = props;
  const styles = useStyles();
  const editorRef = useRef<FilenameFormatEditorHandle>(null);
  const [lastOpen, setLastOpen] = useState(false);
  const [seed, setSeed] = useState<SettingsCopy>(() => seedCopy(storedValues(props)));
  const [copy, setCopy] = useState<SettingsCopy>(seed);
  const [tab, setTab] = useState<SettingsTab>(defaultTab ?? "format");
  const saving = useRef(false);

  // Each opening reseeds the copy and selects the opening tab.
  if (open !== lastOpen) {
    setLastOpen(open);
    if (open) {
      const fresh = seedCopy(storedValues(props));
      setSeed(fresh);
      setCopy(fresh);
      setTab(defaultTab ?? "format");
    }
  }

  const edit = (patch: Partial<SettingsCopy>): void => setCopy((c) => ({ ...c, ...patch }));
  const start = startNumberOf(copy.prefixStart);

  const onChooseFolder = async (): Promise<string | null> => {
    const folder = await chooseFolder();
    if (folder) edit({ outputDirectory: folder });
    return folder;
  };

  const onAutoExport = async (on: boolean): Promise<void> => {
    if (on && !copy.outputDirectory) {
      const folder = await onChooseFolder();
      if (!folder) return;
    }
    edit({ autoExport: on });
  };

  const send = (step: SaveStep): void => {
    switch (step.kind) {
      case "template":
        return props.onTemplateChange(step.value);
      case "prefixWidth":
        return props.onPrefixWidthChange(step.value);
      case "prefixStart":
        return props.onPrefixStartChange(step.value);
      case "autoExport":
        return props.onAutoExportChange(step.value);
      case "autoRename":
        return props.onAutoRenameChange(step.value);
      case "autoAccept":
        return props.onAutoAcceptChange(step.value);
      case "outputDirectory":
        return;
    }
  };

  const onSave = async (): Promise<void> => {
    if (saving.current) return;
    saving.current = true;
    try {
      const steps = saveSteps(seed, copy, storedValues(props));
      const folder = steps.find((s) => s.kind === "outputDirectory");
      if (folder) {
        try {
          await props.onOutputDirectoryChange(folder.value as string);
        } catch (err) {
          // The dialog stays open with the copy intact.
          console.error("Output folder could not be saved:", err);
          return;
        }
      }
      for (const step of steps) send(step);
      onClose();
    } finally {
      saving.current = false;
    }
  };

  const onOpenFolder = (): void => {
    if (copy.outputDirectory) props.onOpenFolder(copy.outputDirectory);
  };

  const insertToken = (token: string): void => {
    if (editorRef.current) editorRef.current.insertToken(token);
    else setCopy((c) => ({ ...c, template: c.template + token }));
  };

  return (
    <Dialog open={open} onOpenChange={(_, data) => !data.open && onClose()}>
      <DialogSurface className={styles.surface}>
        <DialogBody>
          <DialogTitle
            action={<Button appearance="subtle" aria-label="Close" icon={<Dismiss24Regular />} onClick={onClose} />}
          >
            Settings
          </DialogTitle>
          <DialogContent>
            <div className={styles.layout}>
              <TabList
                vertical
                className={styles.tabs}
                selectedValue={tab}
                onTabSelect={(_, data) => setTab(data.value as SettingsTab)}
              >
                <Tab value="format">Filename Format</Tab>
                <Tab value="output">Output</Tab>
                <Tab value="automation">Automation</Tab>
              </TabList>
              <div className={styles.pane} role="tabpanel">
                {tab === "format" && (
                  <>
                    <div className={styles.group}>
                      <Label>Format</Label>
                      <FilenameFormatEditor
                        ref={editorRef}
                        value={copy.template}
                        onChange={(template) => edit({ template })}
                        placeholder={DEFAULT_FILENAME_TEMPLATE}
                      />
                      <Caption1 className={styles.hint}>'.pdf' is always added to the end.</Caption1>
                    </div>
                    <div className={styles.group}>
                      <Label>Insert a field</Label>
                      <div className={styles.tokenRow}>
                        {FILENAME_TOKENS.map((t) => (
                          <Button
                            key={t.token}
                            size="small"
                            shape="circular"
                            onMouseDown={(e) => e.preventDefault()}
                            onClick={() => insertToken(t.token)}
                          >
                            {t.label}
                          </Button>
                        ))}
                      </div>
                    </div>
                    <div className={styles.prefixRow}>
                      <Field label="Number prefix">
                        <Dropdown
                          value={prefixWidthText(copy.prefixWidth, start)}
                          selectedOptions={[String(copy.prefixWidth)]}
                          onOptionSelect={(_, data) => {
                            const width = Number.parseInt(data.optionValue ?? "", 10);
                            if (Number.isInteger(width)) edit({ prefixWidth: width });
                          }}
                        >
                          {PREFIX_WIDTHS.map((w) => (
                            <Option key={w} value={String(w)} text={`${w} digits`}>
                              {prefixWidthText(w, start)}
                            </Option>
                          ))}
                        </Dropdown>
                      </Field>
                      <Field label="Start at">
                        <Input
                          className={styles.startBox}
                          inputMode="numeric"
                          placeholder="1"
                          value={copy.prefixStart}
                          onChange={(_, data) => edit({ prefixStart: startTextOf(data.value) })}
                        />
                      </Field>
                    </div>
                    <div className={styles.group}>
                      <div className={styles.previewHead}>
                        <Subtitle2>Preview</Subtitle2>
                        <Button size="small" appearance="subtle" onClick={() => edit({ template: DEFAULT_FILENAME_TEMPLATE })}>
                          Reset to default
                        </Button>
                      </div>
                      <div className={styles.preview} data-filename-preview="">
                        {previewName(copy, sampleMetadata, sampleOriginal)}
                      </div>
                    </div>
                  </>
                )}
                {tab === "output" && (
                  <>
                    <Field label="Output folder">
                      <div className={styles.folderRow}>
                        <Input className={styles.folderBox} readOnly value={copy.outputDirectory ?? ""} placeholder="Not set" />
                        <Button onClick={() => void onChooseFolder()}>Choose…</Button>
                      </div>
                    </Field>
                    <Text className={styles.hint}>
                      Exported files land here — written by Export and kept in sync by Auto Export.
                    </Text>
                    <div>
                      <Button disabled={!copy.outputDirectory} onClick={onOpenFolder}>
                        Open Folder
                      </Button>
                    </div>
                  </>
                )}
                {tab === "automation" && (
                  <>
                    <div className={styles.group}>
                      <Switch label="Auto Rename" checked={copy.autoRename} onChange={(_, d) => edit({ autoRename: d.checked })} />
                      <Caption1 className={styles.hint}>
                        Renames your original files in place as sheets are reviewed and accepted, and keeps the names in sync when you
                        edit fields, reorder rows, or change the filename format.
                      </Caption1>
                    </div>
                    <div className={styles.group}>
                      <Switch label="Auto Export" checked={copy.autoExport} onChange={(_, d) => void onAutoExport(d.checked)} />
                      <Caption1 className={styles.hint}>
                        Saves a copy of every sheet to a folder you choose (with searchable OCR text embedded), named to match your
                        filename format — and keeps the names in sync automatically.
                      </Caption1>
                      <Caption1>
                        Folder: {folderLineText(copy.outputDirectory)} —{" "}
                        <Link as="button" onClick={() => setTab("output")}>
                          change in the Output tab
                        </Link>
                      </Caption1>
                    </div>
                    {copy.autoExport && (
                      <div className={styles.group}>
                        <RadioGroup
                          value={copy.autoAccept ? "auto" : "review"}
                          onChange={(_, d) => edit({ autoAccept: d.value === "auto" })}
                        >
                          <Radio value="review" label="Require human review before export" />
                          <Radio value="auto" label="Auto-accept high-confidence results" />
                        </RadioGroup>
                        {copy.autoAccept && (
                          <Caption1 className={styles.hint}>
                            Confident extractions export automatically (marked “Done”); anything less certain waits for you under
                            “Review”. Originals are never renamed automatically this way.
                          </Caption1>
                        )}
                      </div>
                    )}
                  </>
                )}
              </div>
            </div>
          </DialogContent>
          <DialogActions>
            <Button appearance="secondary" onClick={onClose}>
              Cancel
            </Button>
            <Button appearance="primary" onClick={() => void onSave()}>
              Save
            </Button>
          </DialogActions>
        </DialogBody>
      </DialogSurface>
    </Dialog>
  );
}
