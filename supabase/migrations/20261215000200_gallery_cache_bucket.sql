-- The gallery-cache bucket: previews and temporary originals of published albums, under
-- "<share_token_hash>/previews/" and "<share_token_hash>/originals/". Anyone may read (the client gallery shows
-- the previews by their public address); a photographer may write only under the share_token_hash of an album
-- they own.

insert into storage.buckets (id, name, public, file_size_limit, allowed_mime_types)
values ('gallery-cache', 'gallery-cache', true, 52428800, array['image/jpeg', 'image/png'])
on conflict (id) do update
  set public = excluded.public,
      file_size_limit = excluded.file_size_limit,
      allowed_mime_types = excluded.allowed_mime_types;

create or replace function public.owns_gallery_prefix(p_object_name text)
returns boolean
language sql
stable
security invoker
set search_path = public, pg_temp
as $$
  select exists (
    select 1
      from public.albums a
     where a.owner_id = auth.uid()
       and a.share_token_hash is not null
       and a.share_token_hash = (storage.foldername(p_object_name))[1]
  )
$$;

revoke execute on function public.owns_gallery_prefix(text) from public, anon;
grant execute on function public.owns_gallery_prefix(text) to authenticated;

create policy gallery_cache_owner_select on storage.objects
  for select to authenticated
  using (bucket_id = 'gallery-cache' and public.owns_gallery_prefix(name));

create policy gallery_cache_owner_insert on storage.objects
  for insert to authenticated
  with check (bucket_id = 'gallery-cache' and public.owns_gallery_prefix(name));

create policy gallery_cache_owner_update on storage.objects
  for update to authenticated
  using (bucket_id = 'gallery-cache' and public.owns_gallery_prefix(name))
  with check (bucket_id = 'gallery-cache' and public.owns_gallery_prefix(name));
