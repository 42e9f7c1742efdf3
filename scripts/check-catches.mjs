// Fails on a `catch` clause or a `.catch(...)` (or `.then(_, ...)`) handler of the front-end that
// swallows its failure: an empty handler, or one that only writes to the
// console, without a comment saying why nothing is lost. Every other catch
// rethrows, or hands the failure on to where a user or a caller sees it.
//
//   node scripts/check-catches.mjs [folder or file ...]   (default: frontend/)

import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";

const repo = fileURLToPath(new URL("..", import.meta.url));

/** Sources of the product: tests, benchmarks and test kits are left out. */
export function isCheckedSource(path) {
  if (!/\.(ts|tsx|mts)$/.test(path) || path.endsWith(".d.ts")) return false;
  if (/\.(test|bench)\.[mc]?tsx?$/.test(path)) return false;
  const name = path.split(/[\\/]/).pop();
  return !/^test[A-Z]/.test(name) && !/TestKit\.tsx?$/.test(name);
}

const CONSOLE_METHODS = new Set(["log", "info", "warn", "error", "debug", "trace"]);

function isConsoleCall(node) {
  return (
    ts.isCallExpression(node) &&
    ts.isPropertyAccessExpression(node.expression) &&
    ts.isIdentifier(node.expression.expression) &&
    node.expression.expression.text === "console" &&
    CONSOLE_METHODS.has(node.expression.name.text)
  );
}

/** An expression that yields nothing: `undefined`, `void x`, or a console call. */
function isNothing(expr) {
  while (ts.isParenthesizedExpression(expr)) expr = expr.expression;
  if (ts.isIdentifier(expr) && expr.text === "undefined") return true;
  if (ts.isVoidExpression(expr)) return true;
  return isConsoleCall(expr);
}

/** A block whose statements are none, or only console calls and a bare `return`. */
function swallows(block) {
  return block.statements.every(
    (s) =>
      (ts.isExpressionStatement(s) && isNothing(s.expression)) ||
      (ts.isReturnStatement(s) && (!s.expression || isNothing(s.expression))) ||
      ts.isEmptyStatement(s),
  );
}

function handlerSwallows(fn) {
  if (ts.isArrowFunction(fn) || ts.isFunctionExpression(fn)) {
    return ts.isBlock(fn.body) ? swallows(fn.body) : isNothing(fn.body);
  }
  // `.catch(console.error)` and the like
  return (
    ts.isPropertyAccessExpression(fn) &&
    ts.isIdentifier(fn.expression) &&
    fn.expression.text === "console" &&
    CONSOLE_METHODS.has(fn.name.text)
  );
}

const hasComment = (text, from, to) => /\/\/|\/\*/.test(stripStrings(text.slice(from, to)));

// Comment markers inside string or template literals are not comments.
function stripStrings(text) {
  return text.replace(/(["'`])(?:\\.|(?!\1)[^\\])*\1/g, '""');
}

/** The statement (or class member, or property) a node stands in, for its leading comment. */
function enclosingStatement(node) {
  let at = node;
  while (at.parent && !ts.isStatement(at) && !ts.isClassElement(at) && !ts.isPropertyAssignment(at) && !ts.isJsxAttribute(at)) {
    at = at.parent;
  }
  // the body of an `if` without braces shares the comment of the `if`
  while (at.parent && ts.isIfStatement(at.parent) && at.parent.thenStatement === at) at = at.parent;
  return at;
}

/** A comment before or inside the handler, right after the call on its line, or leading the statement it stands in. */
function explained(source, handler, call) {
  const text = source.text;
  // from the end of what `.catch` is called on: a comment on the line before `.catch(` counts
  if (hasComment(text, call.expression.expression.end, handler.end)) return true;
  const lineEnd = text.indexOf("\n", call.end);
  if (hasComment(text, call.end, lineEnd < 0 ? text.length : lineEnd)) return true;
  const statement = enclosingStatement(call);
  const leading = ts.getLeadingCommentRanges(text, statement.getFullStart()) ?? [];
  return leading.length > 0;
}

/** The swallowing catches of one source text: [{line, column, kind, text}]. */
export function findSwallowedCatches(fileName, text) {
  const source = ts.createSourceFile(fileName, text, ts.ScriptTarget.Latest, true, fileName.endsWith("x") ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
  const found = [];
  const report = (node, kind) => {
    const { line, character } = source.getLineAndCharacterOfPosition(node.getStart(source));
    found.push({ line: line + 1, column: character + 1, kind, text: node.getText(source).split("\n")[0].slice(0, 100) });
  };
  const visit = (node) => {
    if (ts.isCatchClause(node)) {
      if (swallows(node.block) && !hasComment(text, node.block.getStart(source), node.block.end)) report(node, "catch clause");
    } else if (ts.isCallExpression(node) && ts.isPropertyAccessExpression(node.expression)) {
      // `.catch(handler)`, and the rejection handler of `.then(ok, handler)`
      const method = node.expression.name.text;
      const handler = method === "catch" ? node.arguments[0] : method === "then" ? node.arguments[1] : undefined;
      if (handler && handlerSwallows(handler) && !explained(source, handler, node)) report(node.expression.name, `.${method} handler`);
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return found;
}

function sourcesUnder(path) {
  if (statSync(path).isFile()) return isCheckedSource(path) ? [path] : [];
  return readdirSync(path, { withFileTypes: true }).flatMap((entry) => {
    if (entry.name === "node_modules" || entry.name.startsWith(".")) return [];
    return sourcesUnder(join(path, entry.name));
  });
}

function main(args) {
  const roots = args.length > 0 ? args : [join(repo, "frontend")];
  const problems = [];
  for (const file of roots.flatMap(sourcesUnder)) {
    for (const p of findSwallowedCatches(file, readFileSync(file, "utf8"))) problems.push({ file, ...p });
  }
  for (const p of problems) {
    console.error(`${relative(process.cwd(), p.file)}:${p.line}:${p.column}: ${p.kind} swallows its failure: ${p.text}`);
  }
  if (problems.length > 0) {
    console.error(
      `\n${problems.length} catch${problems.length === 1 ? "" : "es"} end${problems.length === 1 ? "s" : ""} in nothing or a log line only. ` +
        "Rethrow, hand the failure to the user or the caller, or say in a comment why nothing is lost.",
    );
    process.exit(1);
  }
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) main(process.argv.slice(2));
