// The table and RPC routes (/rest/v1) in the subset the studio uses, read the way the hosted REST layer reads them.
// Every identifier in the SQL comes from the catalog (the allow-list loaded at start), never from the request;
// every value is a bound parameter. Each request is one transaction run as the caller's role with the caller's JWT
// claims set, so row-level security decides what it sees and changes.
import type pg from "pg";
import type { Caller } from "./auth.ts";
import { HttpError, type Reply } from "./http.ts";

interface TableInfo {
  columns: string[];
}

interface FunctionInfo {
  argumentNames: string[];
  returnsSet: boolean;
  returnsVoid: boolean;
}

export interface Catalog {
  tables: Map<string, TableInfo>;
  functions: Map<string, FunctionInfo>;
}

const IDENTIFIER = /^[a-z_][a-z0-9_]*$/;

function quote(identifier: string): string {
  // Only catalog names that are plain lower-case identifiers ever reach here (checked at load time).
  return `"${identifier}"`;
}

export async function loadCatalog(pool: pg.Pool): Promise<Catalog> {
  const tables = new Map<string, TableInfo>();
  const columns = await pool.query<{ table_name: string; column_name: string }>(
    `select c.relname as table_name, a.attname as column_name
       from pg_class c
       join pg_namespace n on n.oid = c.relnamespace
       join pg_attribute a on a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped
      where n.nspname = 'public' and c.relkind in ('r', 'v', 'p')
      order by c.relname, a.attnum`,
  );
  for (const row of columns.rows) {
    if (!IDENTIFIER.test(row.table_name) || !IDENTIFIER.test(row.column_name)) continue;
    const info = tables.get(row.table_name) ?? { columns: [] };
    info.columns.push(row.column_name);
    tables.set(row.table_name, info);
  }
  const functions = new Map<string, FunctionInfo>();
  const procs = await pool.query<{ proname: string; argnames: string[] | null; proretset: boolean; rettype: string; overloads: number }>(
    `select p.proname, p.proargnames as argnames, p.proretset, p.prorettype::regtype::text as rettype,
            count(*) over (partition by p.proname)::int as overloads
       from pg_proc p join pg_namespace n on n.oid = p.pronamespace
      where n.nspname = 'public' and p.prokind = 'f' and p.prorettype <> 'trigger'::regtype`,
  );
  for (const row of procs.rows) {
    // Overloaded names are left out: named arguments could not choose among them reliably.
    if (!IDENTIFIER.test(row.proname) || row.overloads !== 1) continue;
    const names = (row.argnames ?? []).filter((name) => IDENTIFIER.test(name));
    functions.set(row.proname, { argumentNames: names, returnsSet: row.proretset, returnsVoid: row.rettype === "void" });
  }
  return { tables, functions };
}

function pgrstError(status: number, code: string, message: string, details: string | null = null, hint: string | null = null): HttpError {
  return new HttpError(status, { code, details, hint, message });
}

// Status codes for database errors as the hosted REST layer chooses them, except that nothing ordinary answers
// 503 or 520: the client library retries those.
export function databaseError(error: unknown, caller: Caller): HttpError {
  const e = error as { code?: string; message?: string; detail?: string; hint?: string };
  if (typeof e.code !== "string" || e.code.length !== 5) {
    return pgrstError(500, "PGRST000", "Database request failed");
  }
  const code = e.code;
  let status = 400;
  if (code === "42501") status = caller.role === "anon" ? 401 : 403;
  else if (code === "23503" || code === "23505") status = 409;
  else if (code === "42883" || code === "42P01") status = 404;
  else if (code === "25006") status = 405;
  else if (code === "57014") status = 500;
  else if (code.startsWith("22") || code.startsWith("23") || code.startsWith("42") || code === "P0001") status = 400;
  else if (code.startsWith("0L") || code.startsWith("0P") || code.startsWith("28")) status = 403;
  else if (code.startsWith("54")) status = 413;
  else status = 500;
  return new HttpError(status, { code, details: e.detail ?? null, hint: e.hint ?? null, message: e.message ?? "" });
}

interface Prefer {
  returnRepresentation: boolean;
  countExact: boolean;
  resolution: "merge" | "ignore" | undefined;
  missingDefault: boolean;
}

// Every column a write names must exist in the table, as the hosted service's schema cache decides.
function requireColumns(names: string[], info: TableInfo, table: string): void {
  for (const column of names) {
    if (!info.columns.includes(column)) {
      throw pgrstError(400, "PGRST204", `Could not find the '${column}' column of '${table}' in the schema cache`);
    }
  }
}

function parsePrefer(header: string | string[] | undefined): Prefer {
  const tokens = (Array.isArray(header) ? header.join(",") : header ?? "")
    .split(",")
    .map((token) => token.trim().toLowerCase());
  return {
    returnRepresentation: tokens.includes("return=representation"),
    countExact: tokens.includes("count=exact"),
    resolution: tokens.includes("resolution=merge-duplicates")
      ? "merge"
      : tokens.includes("resolution=ignore-duplicates")
        ? "ignore"
        : undefined,
    missingDefault: tokens.includes("missing=default"),
  };
}

/**
 * Splits a comma-separated list. An item that starts with a double quote runs to the closing quote (a backslash
 * escapes the next character) and may hold commas; elsewhere a quote is an ordinary character.
 */
export function splitList(text: string): string[] {
  const items: string[] = [];
  let i = 0;
  for (;;) {
    let item = "";
    if (text[i] === '"') {
      i++;
      while (i < text.length && text[i] !== '"') {
        if (text[i] === "\\" && i + 1 < text.length) i++;
        item += text[i++];
      }
      i++; // the closing quote
    }
    while (i < text.length && text[i] !== ",") item += text[i++];
    items.push(item);
    if (i >= text.length) return items;
    i++; // the comma
  }
}

class Query {
  readonly values: unknown[] = [];

  bind(value: unknown): string {
    this.values.push(value);
    return `$${this.values.length}`;
  }
}

const COMPARISONS: Record<string, string> = { eq: "=", neq: "<>", gt: ">", gte: ">=", lt: "<", lte: "<=" };
const RESERVED = new Set(["select", "order", "limit", "offset", "on_conflict", "columns"]);

export class Rest {
  constructor(
    private readonly pool: pg.Pool,
    private catalog: Catalog,
  ) {}

  async reload(): Promise<void> {
    this.catalog = await loadCatalog(this.pool);
  }

  private table(name: string): TableInfo {
    const info = this.catalog.tables.get(name);
    if (!info) throw pgrstError(404, "PGRST205", `Could not find the table 'public.${name}' in the schema cache`);
    return info;
  }

  private column(table: string, info: TableInfo, name: string): string {
    if (!info.columns.includes(name)) {
      throw pgrstError(400, "42703", `column ${table}.${name} does not exist`);
    }
    return quote(name);
  }

  private selectList(table: string, info: TableInfo, select: string | null): string {
    const text = (select ?? "*").replace(/\s+/g, "");
    if (text === "*" || text === "") return "*";
    const names = splitList(text);
    for (const name of names) {
      if (!IDENTIFIER.test(name)) throw pgrstError(400, "PGRST100", `"failed to parse select parameter (${text})"`);
    }
    return names.map((name) => this.column(table, info, name)).join(", ");
  }

  private filters(table: string, info: TableInfo, params: URLSearchParams, query: Query): string {
    const conditions: string[] = [];
    for (const [key, raw] of params) {
      if (RESERVED.has(key)) continue;
      if (key === "or" || key === "and" || key === "not.or" || key === "not.and") {
        throw pgrstError(400, "PGRST100", `"failed to parse logic tree (${raw})"`, "Logic trees are not supported by this service");
      }
      const column = this.column(table, info, key);
      let rest = raw;
      let negate = false;
      if (rest.startsWith("not.")) {
        negate = true;
        rest = rest.slice(4);
      }
      const dot = rest.indexOf(".");
      if (dot < 0) throw pgrstError(400, "PGRST100", `"failed to parse filter (${raw})"`);
      const operator = rest.slice(0, dot);
      const operand = rest.slice(dot + 1);
      let condition: string;
      if (operator in COMPARISONS) {
        condition = `${column} ${COMPARISONS[operator]} ${query.bind(operand)}`;
      } else if (operator === "like" || operator === "ilike") {
        condition = `${column}::text ${operator} ${query.bind(operand.replaceAll("*", "%"))}`;
      } else if (operator === "is") {
        const value = operand.toLowerCase();
        if (value === "null") condition = `${column} is null`;
        else if (value === "not_null") condition = `${column} is not null`;
        else if (value === "true") condition = `${column} is true`;
        else if (value === "false") condition = `${column} is false`;
        else if (value === "unknown") condition = `${column} is unknown`;
        else throw pgrstError(400, "PGRST100", `"failed to parse filter (${raw})"`);
      } else if (operator === "in") {
        if (!operand.startsWith("(") || !operand.endsWith(")")) throw pgrstError(400, "PGRST100", `"failed to parse filter (${raw})"`);
        const inner = operand.slice(1, -1);
        const items = inner === "" ? [] : splitList(inner);
        condition = `${column} = any(${query.bind(items)})`;
      } else {
        throw pgrstError(400, "PGRST100", `"failed to parse filter (${raw})"`, `Operator ${JSON.stringify(operator)} is not supported by this service`);
      }
      conditions.push(negate ? `not (${condition})` : condition);
    }
    return conditions.length ? ` where ${conditions.join(" and ")}` : "";
  }

  private order(table: string, info: TableInfo, order: string | null): string {
    if (!order) return "";
    const terms = splitList(order).map((term) => {
      const [name, ...modifiers] = term.split(".");
      const column = this.column(table, info, name ?? "");
      let sql = column;
      for (const modifier of modifiers) {
        if (modifier === "asc") sql += " asc";
        else if (modifier === "desc") sql += " desc";
        else if (modifier === "nullsfirst") sql += " nulls first";
        else if (modifier === "nullslast") sql += " nulls last";
        else throw pgrstError(400, "PGRST100", `"failed to parse order (${order})"`);
      }
      return sql;
    });
    return ` order by ${terms.join(", ")}`;
  }

  private nonNegative(name: string, value: string | null): number | undefined {
    if (value === null) return undefined;
    if (!/^[0-9]{1,9}$/.test(value)) throw pgrstError(400, "PGRST100", `"failed to parse ${name} parameter (${value})"`);
    return Number(value);
  }

  private async transaction<T>(caller: Caller, work: (client: pg.PoolClient) => Promise<T>): Promise<T> {
    const client = await this.pool.connect();
    try {
      await client.query("begin");
      // The role name is one of three fixed words (checked when the token was read), never request text.
      await client.query(`set local role ${caller.role}`);
      await client.query("select set_config('request.jwt.claims', $1, true), set_config('statement_timeout', '15s', true)", [
        JSON.stringify(caller.claims),
      ]);
      const result = await work(client);
      await client.query("commit");
      return result;
    } catch (error) {
      await client.query("rollback").catch(() => {});
      if (error instanceof HttpError) throw error;
      throw databaseError(error, caller);
    } finally {
      client.release();
    }
  }

  async handle(
    method: string,
    name: string,
    params: URLSearchParams,
    headers: Record<string, string | string[] | undefined>,
    body: unknown,
    caller: Caller,
  ): Promise<Reply> {
    const prefer = parsePrefer(headers.prefer);
    const wantsObject = String(headers.accept ?? "").includes("application/vnd.pgrst.object+json");
    const info = this.table(name);
    const target = `public.${quote(name)}`;
    const replyRows = (rows: unknown[], status: number, extra: Record<string, string> = {}): Reply => {
      if (wantsObject) {
        if (rows.length !== 1) {
          throw pgrstError(406, "PGRST116", "JSON object requested, multiple (or no) rows returned", `The result contains ${rows.length} rows`);
        }
        return { status, headers: { ...extra, "content-type": "application/vnd.pgrst.object+json; charset=utf-8" }, body: JSON.stringify(rows[0]) };
      }
      return { status, headers: extra, body: rows };
    };

    if (method === "GET" || method === "HEAD") {
      const query = new Query();
      const where = this.filters(name, info, params, query);
      const columns = this.selectList(name, info, params.get("select"));
      const limit = this.nonNegative("limit", params.get("limit"));
      const offset = this.nonNegative("offset", params.get("offset")) ?? 0;
      const page = `${limit !== undefined ? ` limit ${limit}` : ""}${offset ? ` offset ${offset}` : ""}`;
      return this.transaction(caller, async (client) => {
        let total: number | undefined;
        if (prefer.countExact) {
          const counted = await client.query<{ count: string }>(`select count(*) from ${target}${where}`, query.values);
          total = Number(counted.rows[0]!.count);
        }
        let rows: unknown[] = [];
        if (method === "GET") {
          const result = await client.query<{ rows: unknown[] }>(
            `select coalesce(json_agg(t), '[]'::json) as rows from (select ${columns} from ${target}${where}${this.order(name, info, params.get("order"))}${page}) t`,
            query.values,
          );
          rows = result.rows[0]!.rows;
        } else if (total === undefined) {
          const counted = await client.query<{ count: string }>(`select count(*) from (select 1 from ${target}${where}${page}) t`, query.values);
          rows = new Array(Number(counted.rows[0]!.count)).fill(null);
        }
        const shown = method === "GET" ? rows.length : Math.max(0, Math.min(total ?? rows.length, limit ?? Infinity, (total ?? rows.length) - offset));
        const range = `${shown > 0 ? `${offset}-${offset + shown - 1}` : "*"}/${total ?? "*"}`;
        const status = 200;
        if (method === "HEAD") return { status, headers: { "content-range": range, "content-type": "application/json; charset=utf-8" } };
        return replyRows(rows, status, { "content-range": range });
      });
    }

    if (method === "POST") {
      const rows = Array.isArray(body) ? body : [body];
      if (rows.some((row) => typeof row !== "object" || row === null || Array.isArray(row))) {
        throw pgrstError(400, "PGRST102", "All object keys must match");
      }
      const records = rows as Record<string, unknown>[];
      let names: string[];
      const columnsParam = params.get("columns");
      if (columnsParam !== null) names = splitList(columnsParam.replace(/\s+/g, ""));
      else {
        const seen = new Set<string>();
        for (const record of records) for (const key of Object.keys(record)) seen.add(key);
        names = [...seen];
      }
      requireColumns(names, info, name);
      const query = new Query();
      const list = names.map(quote).join(", ");
      const payload = query.bind(JSON.stringify(records));
      let sql =
        names.length === 0
          ? `insert into ${target} default values`
          : `insert into ${target} (${list}) select ${list} from json_populate_recordset(null::${target}, ${payload}::json)`;
      if (names.length === 0 && records.length !== 1) throw pgrstError(400, "PGRST102", "Empty rows need one row at a time");
      if (names.length === 0) query.values.pop();
      if (prefer.resolution) {
        const conflict = params.get("on_conflict");
        const keys = conflict ? splitList(conflict.replace(/\s+/g, "")) : ["id"];
        const keyList = keys.map((key) => this.column(name, info, key)).join(", ");
        const updates = names.filter((column) => !keys.includes(column));
        if (prefer.resolution === "ignore" || updates.length === 0) sql += ` on conflict (${keyList}) do nothing`;
        else sql += ` on conflict (${keyList}) do update set ${updates.map((c) => `${quote(c)} = excluded.${quote(c)}`).join(", ")}`;
      }
      return this.runWrite(caller, sql, query, prefer, params, name, info, 201, replyRows);
    }

    if (method === "PATCH") {
      if (typeof body !== "object" || body === null || Array.isArray(body)) throw pgrstError(400, "PGRST102", "Empty or invalid json");
      const names = Object.keys(body);
      requireColumns(names, info, name);
      const query = new Query();
      const list = names.map(quote).join(", ");
      const payload = query.bind(JSON.stringify(body));
      const where = this.filters(name, info, params, query);
      if (names.length === 0) return replyRows([], prefer.returnRepresentation ? 200 : 204);
      const sql = `update ${target} set (${list}) = (select ${list} from json_populate_record(null::${target}, ${payload}::json))${where}`;
      return this.runWrite(caller, sql, query, prefer, params, name, info, prefer.returnRepresentation ? 200 : 204, replyRows);
    }

    if (method === "DELETE") {
      const query = new Query();
      const where = this.filters(name, info, params, query);
      const sql = `delete from ${target}${where}`;
      return this.runWrite(caller, sql, query, prefer, params, name, info, prefer.returnRepresentation ? 200 : 204, replyRows);
    }

    throw pgrstError(405, "PGRST117", `Unsupported HTTP method: ${method}`);
  }

  private runWrite(
    caller: Caller,
    sql: string,
    query: Query,
    prefer: Prefer,
    params: URLSearchParams,
    name: string,
    info: TableInfo,
    status: number,
    replyRows: (rows: unknown[], status: number, extra?: Record<string, string>) => Reply,
  ): Promise<Reply> {
    return this.transaction(caller, async (client) => {
      if (!prefer.returnRepresentation) {
        const result = await client.query(sql, query.values);
        const count = result.rowCount ?? 0;
        return { status: status === 200 ? 204 : status, headers: { "content-range": `*/${prefer.countExact ? count : "*"}` } };
      }
      const columns = this.selectList(name, info, params.get("select"));
      const result = await client.query<{ rows: unknown[] }>(
        `with pgrst_source as (${sql} returning *) select coalesce(json_agg(t), '[]'::json) as rows from (select ${columns} from pgrst_source) t`,
        query.values,
      );
      const rows = result.rows[0]!.rows;
      return replyRows(rows, status, { "content-range": `*/${prefer.countExact ? rows.length : "*"}` });
    });
  }

  async rpc(name: string, body: unknown, caller: Caller): Promise<Reply> {
    const info = this.catalog.functions.get(name);
    const args = (body ?? {}) as Record<string, unknown>;
    if (typeof args !== "object" || Array.isArray(args)) throw pgrstError(400, "PGRST102", "Empty or invalid json");
    const keys = Object.keys(args);
    if (!info || keys.some((key) => !info.argumentNames.includes(key))) {
      throw pgrstError(
        404,
        "PGRST202",
        `Could not find the function public.${name}(${keys.sort().join(", ")}) in the schema cache`,
        `Searched for the function public.${name} with parameters ${keys.sort().join(", ")} or with a single unnamed json/jsonb parameter, but no matches were found in the schema cache.`,
      );
    }
    const query = new Query();
    const call = `public.${quote(name)}(${keys
      .map((key) => {
        const value = args[key];
        const text = value === null || value === undefined ? null : typeof value === "string" ? value : JSON.stringify(value);
        return `${quote(key)} => ${query.bind(text)}`;
      })
      .join(", ")})`;
    return this.transaction(caller, async (client) => {
      if (info.returnsVoid) {
        await client.query(`select ${call}`, query.values);
        return { status: 204 };
      }
      if (info.returnsSet) {
        const result = await client.query<{ rows: unknown[] }>(`select coalesce(json_agg(t), '[]'::json) as rows from ${call} t`, query.values);
        return { status: 200, body: result.rows[0]!.rows };
      }
      const result = await client.query<{ value: unknown }>(`select to_json(${call}) as value`, query.values);
      return { status: 200, body: JSON.stringify(result.rows[0]!.value) };
    });
  }
}
