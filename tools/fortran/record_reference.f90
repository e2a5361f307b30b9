! Reference output for the record formatter and reader tests.
!
! Usage: record_reference <dir>
! Reads, from <dir>:
!   values.txt  one integer per record: the bit pattern of a real(4)
!   halves.txt  the same, for reals written one per record under list output
!   ints.txt    one integer per record
!   texts.txt   records "nnn<text>": the length of the text in three columns
!   ifields.txt one field text per record, read under (i15)
!   efields.txt one field text per record, read under (e15.5)
!   lists.txt   one record per list-input statement
! and writes reals.out, listout.out, halves.out, ints.out, texts.out,
! iread.out, eread.out and lread.out in the same directory.
program record_reference
  implicit none
  character(len=1000) :: dir
  character(len=200) :: line
  character(len=:), allocatable :: t
  character(len=20) :: b
  character(len=30) :: txt
  integer :: ios, n, k, bits, iv, i1
  real(4) :: x, r1, r2, vals(9)
  integer :: nv

  call get_command_argument(1, dir)

  ! Reals under every output descriptor, one record per value.
  open(10, file=trim(dir)//'/values.txt', status='old')
  open(11, file=trim(dir)//'/reals.out', status='unknown')
  open(12, file=trim(dir)//'/listout.out', status='unknown')
  nv = 0
  do
    read(10, '(i12)', iostat=ios) bits
    if (ios /= 0) exit
    x = transfer(bits, x)
    write(11, "(f8.3,'|',f10.1,'|',f15.3,'|',f15.4,'|',f15.5,'|',f15.6,'|',f15.8,'|'," // &
              "f25.4,'|',f25.5,'|',e14.4,'|',e15.3,'|',e15.4,'|',e15.5,'|',e15.8,'|'," // &
              "e25.4,'|',e25.6)") x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x
    nv = nv + 1
    vals(nv) = x
    if (nv == 9) then
      write(12, *) vals
      nv = 0
    end if
  end do
  if (nv > 0) write(12, *) vals(1:nv)
  close(10)
  close(11)
  close(12)

  ! Reals under list output, one per record.
  open(10, file=trim(dir)//'/halves.txt', status='old')
  open(11, file=trim(dir)//'/halves.out', status='unknown')
  do
    read(10, '(i12)', iostat=ios) bits
    if (ios /= 0) exit
    write(11, *) transfer(bits, x)
  end do
  close(10)
  close(11)

  ! Integers.
  open(10, file=trim(dir)//'/ints.txt', status='old')
  open(11, file=trim(dir)//'/ints.out', status='unknown')
  do
    read(10, '(i12)', iostat=ios) iv
    if (ios /= 0) exit
    write(11, "(i8,'|',i10,'|',i15)") iv, iv, iv
  end do
  close(10)
  close(11)

  ! Texts, exact and held in a 20-character buffer, and logicals.
  open(10, file=trim(dir)//'/texts.txt', status='old')
  open(11, file=trim(dir)//'/texts.out', status='unknown')
  k = 0
  do
    read(10, '(i3,a)', iostat=ios) n, line
    if (ios /= 0) exit
    t = line(1:n)
    b = line(1:n)
    k = k + 1
    write(11, "(a,'|',a10,'|',a15,'|',a,'|',a10,'|',a15,'|',a,l)") t, t, t, b, b, b, '', mod(k, 2) == 0
  end do
  close(10)
  close(11)

  ! Integer fields read under (i15).
  open(10, file=trim(dir)//'/ifields.txt', status='old')
  open(11, file=trim(dir)//'/iread.out', status='unknown')
  do
    read(10, '(a)', iostat=ios) line
    if (ios /= 0) exit
    iv = -7
    read(line, '(i15)', iostat=ios) iv
    write(11, '(i0,1x,i0)') sign(1, ios) * min(abs(ios), 1), iv
  end do
  close(10)
  close(11)

  ! Real fields read under (e15.5).
  open(10, file=trim(dir)//'/efields.txt', status='old')
  open(11, file=trim(dir)//'/eread.out', status='unknown')
  do
    read(10, '(a)', iostat=ios) line
    if (ios /= 0) exit
    x = -7.0
    read(line, '(e15.5)', iostat=ios) x
    write(11, '(i0,1x,i0)') sign(1, ios) * min(abs(ios), 1), transfer(x, bits)
  end do
  close(10)
  close(11)

  ! List input of two reals, an integer and a text from one record.
  open(10, file=trim(dir)//'/lists.txt', status='old')
  open(11, file=trim(dir)//'/lread.out', status='unknown')
  do
    read(10, '(a)', iostat=ios) line
    if (ios /= 0) exit
    r1 = -7.0
    i1 = -7
    txt = 'unset'
    r2 = -7.0
    read(line, *, iostat=ios) r1, r2, i1, txt
    write(11, '(i0,1x,i0,1x,i0,1x,i0,1x,a)') sign(1, ios) * min(abs(ios), 1), &
        transfer(r1, bits), transfer(r2, bits), i1, '|' // trim(txt) // '|'
  end do
  close(10)
  close(11)
end program record_reference
