import type { CellEnv } from "./cellEnv";

/** The source file's name, in the markup of Fluent's truncating table cell layout. */
export function sourceFileCell({ kit }: CellEnv, filename: string) {
  const { root, content, main, name } = kit.cells.file;
  return (
    <div className={root}>
      <div className={content}>
        <span className={main}>
          <span className={name}>{filename}</span>
        </span>
      </div>
    </div>
  );
}
