ALTER TABLE [dbo].[t] RENAME COLUMN [a] TO [b]
GO
ALTER TABLE [dbo].[t] DROP COLUMN [a] CASCADE
GO
SELECT [a], [b] FROM [dbo].[t] LIMIT 10
GO
SELECT [a],, [b] FROM [dbo].[t]
GO
