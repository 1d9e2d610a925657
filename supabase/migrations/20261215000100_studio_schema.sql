-- Kavlo Studio: albums, their photos, the client's picks and the photographer's Google connection records.
-- Every table has row-level security: a photographer sees and changes only their own rows.

create table public.albums (
  id uuid primary key default gen_random_uuid(),
  owner_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  title text not null check (length(btrim(title)) > 0),
  customer_name text,
  selection_limit integer check (selection_limit is null or selection_limit >= 1),
  selection_deadline timestamptz,
  status text not null default 'draft'
    check (status in ('draft', 'active', 'selection_completed', 'archived')),
  sync_status text not null default 'idle'
    check (sync_status in ('idle', 'queued', 'syncing', 'ready', 'failed')),
  drive_folder_id text,
  -- SHA-256 of the client's share token, lower-case hex. Unique, because it is also the album's folder in the
  -- gallery-cache bucket: two albums sharing it would share (and could overwrite) each other's objects.
  share_token_hash text unique check (share_token_hash ~ '^[0-9a-f]{64}$'),
  finalized_at timestamptz,
  created_at timestamptz not null default now()
);
create index albums_owner_created_idx on public.albums (owner_id, created_at desc);

create table public.photos (
  id uuid primary key default gen_random_uuid(),
  album_id uuid not null references public.albums (id) on delete cascade,
  drive_file_id text not null check (length(drive_file_id) > 0),
  filename text not null,
  base_filename text not null,
  mime_type text not null,
  size_bytes bigint check (size_bytes is null or size_bytes >= 0),
  drive_modified_at timestamptz,
  sort_order integer not null default 0,
  preview_path text,
  created_at timestamptz not null default now(),
  -- Lets selections refer to (photo, album) so that a pick always names a photo of its own album.
  unique (id, album_id)
);
create index photos_album_sort_idx on public.photos (album_id, sort_order);
create index photos_album_drive_file_idx on public.photos (album_id, drive_file_id);

create table public.selections (
  id uuid primary key default gen_random_uuid(),
  album_id uuid not null references public.albums (id) on delete cascade,
  photo_id uuid not null,
  created_at timestamptz not null default now(),
  unique (album_id, photo_id),
  foreign key (photo_id, album_id) references public.photos (id, album_id) on delete cascade
);
create index selections_album_idx on public.selections (album_id);

create table public.google_connections (
  id uuid primary key default gen_random_uuid(),
  owner_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  google_account_email text not null check (length(btrim(google_account_email)) > 0),
  -- The desktop app keeps the refresh token in the system's secret store and records only a marker here.
  refresh_token_ciphertext text,
  granted_scopes text[] not null default '{}',
  token_status text not null default 'active' check (token_status in ('active', 'revoked', 'error')),
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  unique (owner_id, google_account_email)
);

create or replace function public.touch_updated_at() returns trigger
language plpgsql
as $$
begin
  new.updated_at := now();
  return new;
end
$$;

create trigger google_connections_touch before update on public.google_connections
  for each row execute function public.touch_updated_at();

-- Row-level security --------------------------------------------------------------------------------------------

alter table public.albums enable row level security;
alter table public.photos enable row level security;
alter table public.selections enable row level security;
alter table public.google_connections enable row level security;

-- Signed-in photographers only; the anonymous role reaches the data only through the gallery functions below.
revoke all on public.albums, public.photos, public.selections, public.google_connections from anon;
grant select, insert, update, delete on public.albums, public.photos, public.selections, public.google_connections
  to authenticated;

create policy albums_owner_all on public.albums
  for all to authenticated
  using (owner_id = auth.uid())
  with check (owner_id = auth.uid());

create policy photos_owner_all on public.photos
  for all to authenticated
  using (exists (select 1 from public.albums a where a.id = album_id and a.owner_id = auth.uid()))
  with check (exists (select 1 from public.albums a where a.id = album_id and a.owner_id = auth.uid()));

-- The photographer reads and may clear picks; the client adds them through public.set_gallery_selection.
create policy selections_owner_select on public.selections
  for select to authenticated
  using (exists (select 1 from public.albums a where a.id = album_id and a.owner_id = auth.uid()));

create policy selections_owner_delete on public.selections
  for delete to authenticated
  using (exists (select 1 from public.albums a where a.id = album_id and a.owner_id = auth.uid()));

create policy google_connections_owner_all on public.google_connections
  for all to authenticated
  using (owner_id = auth.uid())
  with check (owner_id = auth.uid());

-- Gallery cache results -----------------------------------------------------------------------------------------

-- Records the previews that the desktop app uploaded: every photo of the album whose drive_file_id is an item's
-- "id" gets the item's "previewPath". Items are the "cached" entries of the app's gallery cache report
-- ({"id", "previewPath", "originalPath", "byteCount"}). Runs with the caller's rights, so row-level security still
-- applies; a caller who does not own the album gets an error and nothing changes. Answers the number of photos
-- updated.
create or replace function public.apply_photo_cache_results(p_album_id uuid, p_items jsonb)
returns integer
language plpgsql
security invoker
set search_path = public, pg_temp
as $$
declare
  updated integer;
begin
  if p_album_id is null or not exists (
    select 1 from public.albums where id = p_album_id and owner_id = auth.uid()
  ) then
    raise exception 'Album not found or not owned by the caller' using errcode = '42501';
  end if;
  if p_items is null or jsonb_typeof(p_items) <> 'array' then
    raise exception 'p_items must be a JSON array' using errcode = '22023';
  end if;
  if exists (
    select 1 from jsonb_array_elements(p_items) item
    where jsonb_typeof(item) <> 'object'
       or jsonb_typeof(item -> 'id') is distinct from 'string'
       or jsonb_typeof(item -> 'previewPath') is distinct from 'string'
       or length(item ->> 'previewPath') = 0
  ) then
    raise exception 'Every item needs a string "id" and a non-empty string "previewPath"' using errcode = '22023';
  end if;

  update public.photos p
     set preview_path = item.preview_path
    from (
      -- The last item wins when an id occurs more than once.
      select distinct on (elem ->> 'id') elem ->> 'id' as drive_file_id, elem ->> 'previewPath' as preview_path
        from jsonb_array_elements(p_items) with ordinality as t(elem, position)
       order by elem ->> 'id', position desc
    ) item
   where p.album_id = p_album_id
     and p.drive_file_id = item.drive_file_id;
  get diagnostics updated = row_count;
  return updated;
end
$$;

revoke execute on function public.apply_photo_cache_results(uuid, jsonb) from public, anon;
grant execute on function public.apply_photo_cache_results(uuid, jsonb) to authenticated;

-- Client gallery ------------------------------------------------------------------------------------------------
-- The client gallery knows only the share token from its link; the service stores only the token's SHA-256.
-- These functions run with the definer's rights, find the album by the token's hash and touch nothing else:
-- picks are accepted only while the album is "active", before its deadline and within its selection limit.
-- Refusals raise SQLSTATE P0001 with a machine-readable hint: gallery_not_found, selection_closed,
-- deadline_passed, photo_not_found, selection_limit_reached.

-- The published album a share token opens ("active" or "selection_completed"); any other token is refused.
create or replace function public.gallery_album_for_token(p_share_token text)
returns public.albums
language plpgsql
stable
security definer
set search_path = public, pg_temp
as $$
declare
  album public.albums;
begin
  select a.* into album
    from public.albums a
   where p_share_token is not null
     and length(p_share_token) between 16 and 256
     and a.share_token_hash = encode(sha256(convert_to(p_share_token, 'UTF8')), 'hex');
  if album.id is null or album.status not in ('active', 'selection_completed') then
    raise exception 'Gallery not found' using errcode = 'P0001', hint = 'gallery_not_found';
  end if;
  return album;
end
$$;

revoke execute on function public.gallery_album_for_token(text) from public, anon, authenticated;

-- The gallery's view of one album: its public fields, the published photos and the current picks.
create or replace function public.get_gallery(p_share_token text)
returns jsonb
language plpgsql
stable
security definer
set search_path = public, pg_temp
as $$
declare
  album public.albums;
begin
  album := public.gallery_album_for_token(p_share_token);
  return jsonb_build_object(
    'title', album.title,
    'customer_name', album.customer_name,
    'selection_limit', album.selection_limit,
    'selection_deadline', album.selection_deadline,
    'status', album.status,
    'share_token_hash', album.share_token_hash,
    'photos', coalesce((
      select jsonb_agg(jsonb_build_object('id', p.id, 'filename', p.filename, 'preview_path', p.preview_path)
                       order by p.sort_order, p.id)
        from public.photos p
       where p.album_id = album.id and p.preview_path is not null
    ), '[]'::jsonb),
    'selected_photo_ids', coalesce((
      select jsonb_agg(s.photo_id order by s.created_at, s.photo_id)
        from public.selections s
       where s.album_id = album.id
    ), '[]'::jsonb)
  );
end
$$;

-- Adds (p_selected true) or removes (false) one pick; answers the album's number of picks afterwards.
create or replace function public.set_gallery_selection(p_share_token text, p_photo_id uuid, p_selected boolean)
returns integer
language plpgsql
volatile
security definer
set search_path = public, pg_temp
as $$
declare
  album public.albums;
  picked integer;
begin
  album := public.gallery_album_for_token(p_share_token);
  -- One change at a time per album, so that the limit holds under concurrent picks.
  perform 1 from public.albums where id = album.id for update;
  select * into album from public.albums where id = album.id;
  if album.status <> 'active' then
    raise exception 'The selection of this gallery is closed' using errcode = 'P0001', hint = 'selection_closed';
  end if;
  if album.selection_deadline is not null and now() > album.selection_deadline then
    raise exception 'The selection deadline has passed' using errcode = 'P0001', hint = 'deadline_passed';
  end if;
  if not exists (
    select 1 from public.photos where id = p_photo_id and album_id = album.id and preview_path is not null
  ) then
    raise exception 'Photo not found in this gallery' using errcode = 'P0001', hint = 'photo_not_found';
  end if;

  if coalesce(p_selected, false) then
    insert into public.selections (album_id, photo_id) values (album.id, p_photo_id)
      on conflict (album_id, photo_id) do nothing;
    select count(*) into picked from public.selections where album_id = album.id;
    if album.selection_limit is not null and picked > album.selection_limit then
      raise exception 'The selection limit of % photos is reached', album.selection_limit
        using errcode = 'P0001', hint = 'selection_limit_reached';
    end if;
  else
    delete from public.selections where album_id = album.id and photo_id = p_photo_id;
    select count(*) into picked from public.selections where album_id = album.id;
  end if;
  return picked;
end
$$;

-- The client declares the selection finished: the album becomes "selection_completed" and finalized_at is set.
create or replace function public.complete_gallery_selection(p_share_token text)
returns timestamptz
language plpgsql
volatile
security definer
set search_path = public, pg_temp
as $$
declare
  album public.albums;
begin
  album := public.gallery_album_for_token(p_share_token);
  update public.albums
     set status = 'selection_completed', finalized_at = coalesce(finalized_at, now())
   where id = album.id
  returning finalized_at into album.finalized_at;
  return album.finalized_at;
end
$$;

revoke execute on function public.get_gallery(text), public.set_gallery_selection(text, uuid, boolean),
  public.complete_gallery_selection(text) from public;
grant execute on function public.get_gallery(text), public.set_gallery_selection(text, uuid, boolean),
  public.complete_gallery_selection(text) to anon, authenticated;

-- Photo-ID reading quota ----------------------------------------------------------------------------------------
-- The extract-photo-ids function counts each photographer's readings per UTC day here.

create table public.photo_id_readings (
  owner_id uuid not null references auth.users (id) on delete cascade,
  day date not null,
  count integer not null default 0 check (count >= 0),
  primary key (owner_id, day)
);
alter table public.photo_id_readings enable row level security;
revoke all on public.photo_id_readings from anon, authenticated;

-- Counts one reading for the caller and answers true, or answers false when the caller already reached
-- p_daily_limit readings today. Called by the function with the caller's own token.
create or replace function public.consume_photo_id_reading(p_daily_limit integer)
returns boolean
language plpgsql
volatile
security definer
set search_path = public, pg_temp
as $$
declare
  caller uuid := auth.uid();
  counted integer;
begin
  if caller is null then
    raise exception 'Sign-in required' using errcode = '42501';
  end if;
  insert into public.photo_id_readings as r (owner_id, day, count)
       values (caller, (now() at time zone 'utc')::date, 1)
  on conflict (owner_id, day) do update set count = r.count + 1 where r.count < p_daily_limit
  returning r.count into counted;
  return counted is not null and counted <= p_daily_limit;
end
$$;

revoke execute on function public.consume_photo_id_reading(integer) from public, anon;
grant execute on function public.consume_photo_id_reading(integer) to authenticated;
